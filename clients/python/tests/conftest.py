# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""The demo chat, quorvel-chat (QUORVEL_CHAT names it), as the program under
test: logged in on the console's service, stopped after the test."""

from __future__ import annotations

import os
import tempfile
from typing import Callable, Dict, Iterator, List

import pytest

from quorvel_emulator import Missing, Program
from quorvel_emulator.processes import find_program


@pytest.fixture()
def chat(quorvel_environment: Dict[str, str]) -> Iterator[Callable[[str], Program]]:
    """chat("alice"): alice's chat, logged in."""
    try:
        program = find_program("quorvel-chat", os.environ.get("QUORVEL_CHAT"))
    except Missing as missing:
        if os.environ.get("CI") == "true":
            pytest.fail(str(missing), pytrace=False)
        pytest.skip(str(missing))
    started: List[Program] = []
    downloads = tempfile.TemporaryDirectory(prefix="quorvel-downloads-")
    environment = {**quorvel_environment, "QT_LOGGING_RULES": "quorvel.debug=false"}

    def start(user: str) -> Program:
        user_chat = Program([program, "--downloads", downloads.name], user + "'s chat", environment)
        started.append(user_chat)
        user_chat.write("login " + user)
        user_chat.wait_for("^Login ok")
        return user_chat

    yield start
    for user_chat in started:
        user_chat.stop()
    downloads.cleanup()
