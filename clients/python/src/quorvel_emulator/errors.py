# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""What the console answers when it refuses a request."""

from __future__ import annotations

import json


class ConsoleError(Exception):
    """A request that the console refused: its HTTP status and its error's text."""

    def __init__(self, method: str, path: str, status: int, body: bytes):
        try:
            error = json.loads(body).get("error", "")
        except (ValueError, AttributeError):
            error = body.decode("utf-8", "replace")
        super().__init__(f"{method} {path}: {status} {error}")
        self.status = status
        self.error = error
