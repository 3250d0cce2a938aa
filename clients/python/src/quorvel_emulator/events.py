# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""The console's event stream, read on a thread of its own, and waiting for
the event that a test expects."""

from __future__ import annotations

import http.client
import json
import queue
import socket
import threading
import time
import urllib.parse
from typing import Any, Callable, Dict, List, Mapping, Optional

from quorvel_emulator.errors import ConsoleError

Event = Dict[str, Any]


class EventTimeout(AssertionError):
    """The event that was waited for never came."""


class EventStream:
    """GET /api/events from start; every event read stays in events."""

    def __init__(self, console_url: str, start: str, headers: Mapping[str, str]):
        address = urllib.parse.urlsplit(console_url)
        self._connection = http.client.HTTPConnection(address.hostname, address.port, timeout=30)
        path = "/api/events?from=" + urllib.parse.quote(start, safe="")
        self._connection.request("GET", path, headers=dict(headers))
        self._response = self._connection.getresponse()
        if self._response.status != 200:
            body = self._response.read()
            self._connection.close()
            raise ConsoleError("GET", path, self._response.status, body)
        # The stream is quiet for seconds at a time: only closing ends a read.
        self._connection.sock.settimeout(None)
        self.events: List[Event] = []
        self.problems: List[str] = []  # what the console said while Redis was away
        self._new: "queue.Queue[Optional[Event]]" = queue.Queue()
        self._checked = 0
        self._ended = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def __enter__(self) -> "EventStream":
        return self

    def __exit__(self, *error: object) -> None:
        self.close()

    def close(self) -> None:
        try:
            self._connection.sock.shutdown(socket.SHUT_RDWR)
        except (AttributeError, OSError):
            pass  # closed already
        self._reader.join(timeout=10)
        self._connection.close()

    def _read(self) -> None:
        data: List[str] = []
        name = ""
        try:
            while True:
                line = self._response.readline()
                if not line:
                    break
                text = line.decode("utf-8").rstrip("\r\n")
                if text:
                    if text.startswith("data: "):
                        data.append(text[6:])
                    elif text.startswith("event: "):
                        name = text[7:]
                    continue
                if data and name == "problem":
                    self.problems.append(json.loads("\n".join(data)).get("error", ""))
                elif data:
                    self._new.put(json.loads("\n".join(data)))
                data, name = [], ""
        except (OSError, ValueError, http.client.HTTPException):
            pass  # closed, or the console went away: wait_for says so
        finally:
            self._new.put(None)

    def wait_for(self, match: Optional[Callable[[Event], bool]] = None, timeout: float = 10.0,
                 **fields: Any) -> Event:
        """The first event not yet returned whose fields have the given values (and that match
        accepts, when given), within timeout seconds; EventTimeout names what never came."""
        def matches(event: Event) -> bool:
            return all(event.get(key) == value for key, value in fields.items()) and (match is None or match(event))

        deadline = time.monotonic() + timeout
        while True:
            while self._checked < len(self.events):
                event = self.events[self._checked]
                self._checked += 1
                if matches(event):
                    return event
            remaining = deadline - time.monotonic()
            if self._ended or remaining <= 0:
                raise EventTimeout(self._never_came(fields, match, timeout))
            try:
                event = self._new.get(timeout=remaining)
            except queue.Empty:
                continue
            if event is None:
                self._ended = True
            else:
                self.events.append(event)

    def _never_came(self, fields: Mapping[str, Any], match: Optional[Callable[[Event], bool]],
                    timeout: float) -> str:
        wanted = ", ".join(f"{key}={value!r}" for key, value in fields.items()) or "any fields"
        if match is not None:
            wanted += " accepted by " + getattr(match, "__name__", repr(match))
        text = f"no event with {wanted} came within {timeout:g} s"
        if self._ended:
            text += " (the stream ended)"
        text += f"; {len(self.events)} events came"
        if self.events:
            text += f", the last: {self.events[-1]!r}"
        if self.problems:
            text += f"; the console said: {self.problems[-1]}"
        return text
