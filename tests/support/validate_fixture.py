#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""Validates the fixture on standard input against the fixture's JSON Schema.

Usage: validate_fixture.py SCHEMA < FIXTURE. Exit 0 when it is valid; 1 with
the first error on standard error otherwise; 2 when jsonschema is missing.
"""

import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed", file=sys.stderr)
    sys.exit(2)

with open(sys.argv[1], encoding="utf-8") as schema_file:
    schema = json.load(schema_file)
jsonschema.Draft202012Validator.check_schema(schema)
error = jsonschema.exceptions.best_match(jsonschema.Draft202012Validator(schema).iter_errors(json.load(sys.stdin)))
if error is not None:
    print("/".join(str(part) for part in error.absolute_path) + ": " + error.message, file=sys.stderr)
    sys.exit(1)
