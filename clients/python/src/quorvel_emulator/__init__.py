# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""A client of the Quorvel emulator's console: its JSON API and its event
stream, and the processes of a private service for tests."""

from quorvel_emulator.console import Console, identifier_of
from quorvel_emulator.errors import ConsoleError
from quorvel_emulator.events import EventStream, EventTimeout
from quorvel_emulator.processes import ConsoleProcess, Missing, Program, RedisServer

__all__ = ["Console", "ConsoleError", "ConsoleProcess", "EventStream", "EventTimeout", "Missing", "Program",
           "RedisServer", "identifier_of"]
