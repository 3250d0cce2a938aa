#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""Checks the Qt help file as Qt Creator and Qt Assistant read it, through
its SQLite tables:

    check_qch.py QCH PAGE.md...

The classes and members are keywords under their plain names, as context
help asks for them ("Quorvel::login", not doxygen's id with its anchor),
each leading to its own page, and every page given is in the file under
its title.
"""

import re
import sqlite3
import sys

KEYWORDS = {
    "Quorvel": "classQuorvel.html",
    "Quorvel::login": "classQuorvel.html",
    "Quorvel::sigResult": "classQuorvel.html",
    "timemu::completeNext": "namespacetimemu.html",
}


def title_of(page):
    with open(page, encoding="utf-8") as text:
        for line in text:
            if line.startswith("# "):
                return line[2:].strip()
    return None


def main(arguments):
    if len(arguments) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    qch, pages = arguments[0], arguments[1:]
    errors = []
    with sqlite3.connect(f"file:{qch}?mode=ro", uri=True) as help_file:
        files = dict(help_file.execute("SELECT FileId, Name FROM FileNameTable"))
        titles = {title for (title,) in help_file.execute("SELECT Title FROM FileNameTable")}
        index = {}
        for identifier, file_id in help_file.execute("SELECT Identifier, FileId FROM IndexTable"):
            index.setdefault(identifier, set()).add(files.get(file_id))
    for keyword, page in KEYWORDS.items():
        if page not in index.get(keyword, set()):
            errors.append(f"no keyword {keyword} leading to {page}")
    anchored = sorted(identifier for identifier in index if re.search(r"_a[0-9a-f]{32}$", identifier))
    if anchored:
        errors.append("keywords with doxygen's anchor in their id: " + ", ".join(anchored[:5]))
    for page in pages:
        title = title_of(page)
        if f"Quorvel: {title}" not in titles:
            errors.append(f"no page titled {title!r} (from {page})")
    for error in errors:
        print(f"check-qch: {qch}: {error}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
