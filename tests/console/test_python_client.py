# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""The Python client as a user gets it: installed by pip from its folder,
offline, into a folder of the build; then its pytest suite, through the
plugin that the installation registers, against the build's console and
demo chat. Without pytest the test is skipped (exit 77), and fails when
CI=true.

    test_python_client.py CLIENT_DIR INSTALL_DIR QUORVEL_EMULATOR CHAT"""

import os
import shutil
import subprocess
import sys

SKIPPED = 77


def main(client, target, command, chat):
    try:
        import pytest  # noqa: F401
    except ImportError:
        print("python3-pytest is missing (scripts/install-deps.sh installs it)", file=sys.stderr)
        return 1 if os.environ.get("CI") == "true" else SKIPPED
    shutil.rmtree(target, ignore_errors=True)
    # The build of the package writes beside its sources: from a copy, so that the tree stays clean.
    source = os.path.join(target + "-source")
    shutil.rmtree(source, ignore_errors=True)
    shutil.copytree(client, source, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-index", "--no-build-isolation",
                    "--no-cache-dir", "--disable-pip-version-check", "--target", target, source], check=True)
    environment = dict(os.environ, PYTHONPATH=target, QUORVEL_CHAT=chat, PYTHONDONTWRITEBYTECODE="1")
    for variable in ("QUORVEL_TEST_SERVICE", "QUORVEL_TEST_CONSOLE", "QUORVEL_TEST_TOKEN"):
        environment.pop(variable, None)
    run = subprocess.run([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-q", "--quorvel-emulator",
                          command, os.path.join(client, "tests")], env=environment)
    # pytest's 5, no test collected, is a failure here too.
    return 0 if run.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
