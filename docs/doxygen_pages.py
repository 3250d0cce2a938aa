#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""Copies the guides for doxygen, which knows neither GitHub's anchors of
headings nor links between markdown files:

    doxygen_pages.py SOURCE_ROOT OUTPUT_DIR PAGE.md...

Each page gets a label (its path, "docs/host.md" -> "docs_host"), each of its
headings the label of the page and GitHub's anchor ("docs_host_logging"),
and each link to a page or a heading of one becomes a reference to that
label. The licence comment above the title goes, so that the title names
the page, and code spans that hold doxygen's marks go as <tt>, escaped. The copies keep the sources' names under OUTPUT_DIR.
"""

import os
import pathlib
import re
import sys

HEADING = re.compile(r"^(#{1,6}) (.*?)\s*$")
LINK = re.compile(r"\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"`[^`\n]*`")
FENCE = re.compile(r"^```")


def page_label(relative):
    return re.sub(r"[^A-Za-z0-9]+", "_", str(relative.with_suffix("")))


def anchor(heading):
    """GitHub's anchor of a heading, as the pages link to it."""
    text = re.sub(r"[`*]", "", heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def label(page, fragment=None):
    return page if not fragment else page + "_" + fragment.replace("-", "_")


def join_split_links(lines):
    """Lines with a link's text or a code span broken over them joined, since
    doxygen reads such a link as text, and the rest of its list with it."""
    joined = []
    inside_fence = False
    for line in lines:
        opened = joined and not inside_fence and joined[-1].strip() and unclosed(joined[-1])
        if FENCE.match(line):
            inside_fence = not inside_fence
        if opened and line.strip() and not FENCE.match(line) and not HEADING.match(line):
            joined[-1] = joined[-1].rstrip() + " " + line.strip()
        else:
            joined.append(line)
    return joined


def unclosed(line):
    """True for a line that ends inside a link's text or a code span."""
    if FENCE.match(line):
        return False
    if line.count("`") % 2:
        return True
    text = CODE_SPAN.sub("", line)
    return text.count("[") > text.count("]")


def code_span(match):
    """A code span as doxygen shows it whole. Doxygen reads commands in code
    spans in tables, and its quotation marks as quotations that run past the
    span's end, so one that holds such marks goes as <tt>, escaped."""
    text = match.group(0)[1:-1]
    if not any(mark in text for mark in '\\"#@%$&<>'):
        return match.group(0)
    escapes = [("&", "&amp;"), ("\\", "\\\\"), ('"', "&quot;"), ("<", "&lt;"), (">", "&gt;")]
    escapes += [(mark, "\\" + mark) for mark in "#@%$"]
    for plain, escaped in escapes:
        text = text.replace(plain, escaped)
    return f"<tt>{text}</tt>"


def convert(root, relative, pages):
    here = relative.parent
    own = page_label(relative)
    lines = (root / relative).read_text(encoding="utf-8").splitlines()
    # Doxygen titles a page with its first line's heading: the licence
    # comment above it goes.
    if lines and lines[0].strip() == "<!--":
        lines = lines[lines.index("-->") + 1 :]
    while lines and not lines[0].strip():
        lines.pop(0)
    output = []
    inside_fence = False
    titled = False
    for line in join_split_links(lines):
        if FENCE.match(line):
            inside_fence = not inside_fence
            output.append(line)
            continue
        if inside_fence:
            output.append(line)
            continue
        heading = HEADING.match(line)
        if heading:
            level, text = heading.groups()
            if not titled:
                line = f"{level} {text} {{#{own}}}"
                titled = True
            else:
                line = f"{level} {text} {{#{label(own, anchor(text))}}}"

        def link(match):
            target = match.group(1)
            if re.match(r"^[a-z]+:", target):
                return match.group(0)
            path, _, fragment = target.partition("#")
            if not path:
                return f"](@ref {label(own, fragment)})"
            resolved = pathlib.Path(os.path.normpath(here / path))
            if resolved in pages:
                return f"](@ref {label(page_label(resolved), fragment)})"
            return match.group(0)

        line = LINK.sub(link, line)
        line = CODE_SPAN.sub(code_span, line)
        output.append(line)
    return "\n".join(output) + "\n"


def main(arguments):
    if len(arguments) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(arguments[0]).resolve()
    out = pathlib.Path(arguments[1])
    pages = {pathlib.Path(page).resolve().relative_to(root) for page in arguments[2:]}
    for relative in sorted(pages):
        target = out / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(convert(root, relative, pages), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
