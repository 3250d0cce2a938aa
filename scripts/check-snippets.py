#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""Checks that the code in the front page and the guides is the code of files
that the tests build or run, so that it cannot go stale.

    scripts/check-snippets.py [--fix]

A block of code follows a marker that names its source:

    <!-- snippet: examples/consumer/main.cpp -->          the whole file
    <!-- snippet: examples/emulator-test/tst_host.cpp [name] -->

The whole file is shown without its licence header. [name] is the part
between two lines "//! [name]" (or "#! [name]"), as Qt's and doxygen's
snippets mark them, shown with their common indentation removed; such
marker lines never show. In README.md and docs/*.md every cpp, cmake, qml
and python block needs a marker. --fix writes each marked block from its
source.
"""

import difflib
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
MARKER = re.compile(r"^<!-- snippet: (\S+)(?: \[([\w-]+)\])? -->$")
REGION = re.compile(r"^\s*(?://|#)! \[([\w-]+)\]\s*$")
FENCE = re.compile(r"^```(\w*)\s*$")
CODE_LANGUAGES = {"cpp", "cmake", "qml", "python"}


def documents():
    pages = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
    # Other pages with snippets are checked where they use markers.
    optional = [ROOT / "emulator" / "README.md", *sorted(ROOT.glob("clients/*/README.md"))]
    return [(page, True) for page in pages if page.exists()] + [(page, False) for page in optional if page.exists()]


def without_licence(lines):
    start = 0
    while start < len(lines) and ("SPDX-" in lines[start] or lines[start].strip() in ("<!--", "-->")):
        start += 1
    while start < len(lines) and not lines[start].strip():
        start += 1
    return lines[start:]


def dedent(lines):
    indents = [len(line) - len(line.lstrip()) for line in lines if line.strip()]
    cut = min(indents, default=0)
    return [line[cut:] if line.strip() else "" for line in lines]


def source_text(path, region):
    """The lines that a marker shows, or an error text."""
    file = ROOT / path
    if not file.is_file():
        return None, f"{path} does not exist"
    lines = file.read_text(encoding="utf-8").splitlines()
    if region is None:
        return [line for line in without_licence(lines) if not REGION.match(line)], None
    bounds = [index for index, line in enumerate(lines) if (m := REGION.match(line)) and m.group(1) == region]
    if len(bounds) != 2:
        return None, f"{path} has {len(bounds)} lines marking [{region}], not 2"
    inside = [line for line in lines[bounds[0] + 1 : bounds[1]] if not REGION.match(line)]
    return dedent(inside), None


def check(page, every_block_marked, fix):
    """The errors of one page; with fix, the page rewritten from its sources."""
    errors = []
    lines = page.read_text(encoding="utf-8").splitlines()
    name = page.relative_to(ROOT)
    output = []
    index = 0
    while index < len(lines):
        line = lines[index]
        fence = FENCE.match(line)
        marker = MARKER.match(line)
        if marker:
            output.append(line)
            index += 1
            if index >= len(lines) or not FENCE.match(lines[index]) or not FENCE.match(lines[index]).group(1):
                errors.append(f"{name}:{index}: the snippet marker is not followed by a block of code")
                continue
            output.append(lines[index])
            end = index + 1
            while end < len(lines) and lines[end] != "```":
                end += 1
            if end == len(lines):
                errors.append(f"{name}:{index + 1}: the block never ends")
                break
            shown = lines[index + 1 : end]
            wanted, error = source_text(marker.group(1), marker.group(2))
            if error:
                errors.append(f"{name}:{index}: {error}")
                wanted = shown
            elif shown != wanted and not fix:
                diff = difflib.unified_diff(wanted, shown, marker.group(1), str(name), lineterm="")
                errors.append(f"{name}:{index + 1}: the block differs from its source\n" + "\n".join(diff))
            output.extend(wanted)
            output.append("```")
            index = end + 1
            continue
        if fence and fence.group(1):
            if every_block_marked and fence.group(1) in CODE_LANGUAGES:
                errors.append(f"{name}:{index + 1}: a {fence.group(1)} block without a snippet marker")
            end = index + 1
            while end < len(lines) and lines[end] != "```":
                end += 1
            output.extend(lines[index : end + 1])
            index = end + 1
            continue
        output.append(line)
        index += 1
    if fix:
        page.write_text("\n".join(output) + "\n", encoding="utf-8")
    return errors


def main(arguments):
    fix = arguments == ["--fix"]
    if arguments and not fix:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    errors = []
    for page, every_block_marked in documents():
        errors += check(page, every_block_marked, fix)
    for error in errors:
        print(f"check-snippets: {error}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
