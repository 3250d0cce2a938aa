# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""The README's test is test_example.py, as the suite runs it."""

import pathlib
import re

HERE = pathlib.Path(__file__).parent


def test_the_readme_shows_the_example_as_it_runs():
    readme = (HERE.parent / "README.md").read_text()
    shown = re.findall(r"```python\n(.*?)```", readme, re.S)
    example = (HERE / "test_example.py").read_text()
    code = example[example.index("def "):]
    assert shown and shown[0] == code
