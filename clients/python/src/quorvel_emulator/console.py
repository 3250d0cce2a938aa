# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""The console's JSON API: one method a route."""

from __future__ import annotations

import json
import urllib.error
import urllib.parse
import urllib.request
from typing import Any, Dict, List, Mapping, Optional, Union

from quorvel_emulator.errors import ConsoleError
from quorvel_emulator.events import EventStream

Json = Dict[str, Any]
Identifier = Union[str, bytes]


def identifier_of(entry: Mapping[str, Any], key: str = "user") -> Identifier:
    """An identifier of a status entry exactly: its bytes when they are no UTF-8, else its text."""
    hex_bytes = entry.get(key + "Hex")
    return bytes.fromhex(hex_bytes) if hex_bytes is not None else entry[key]


def _identifier_body(key: str, value: Identifier) -> Json:
    if isinstance(value, bytes):
        try:
            return {key: value.decode("utf-8")}
        except UnicodeDecodeError:
            return {key + "Hex": value.hex()}
    return {key: value}


class Console:
    """The console at url, e.g. "http://127.0.0.1:8470"; token for one started with --token-file."""

    def __init__(self, url: str, token: Optional[str] = None, timeout: float = 30.0):
        self.url = url.rstrip("/")
        self.token = token
        self.timeout = timeout
        # What gives a program under test the same service and namespace, where known.
        self.environment: Dict[str, str] = {}

    def headers(self) -> Dict[str, str]:
        return {"X-Quorvel-Token": self.token} if self.token else {}

    def call(self, method: str, path: str, body: Optional[Any] = None) -> Any:
        """One request; its JSON answer, or a ConsoleError."""
        headers = self.headers()
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        request = urllib.request.Request(self.url + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=self.timeout) as answer:
                return json.load(answer)
        except urllib.error.HTTPError as refused:
            with refused:
                raise ConsoleError(method, path, refused.code, refused.read()) from None

    # --- what the service holds -------------------------------------------

    def about(self) -> Json:
        """The namespace, the service, the operations and the settings' fields."""
        return self.call("GET", "/api/console")

    def status(self) -> Json:
        """Sessions, groups, waiting messages, stored files and settings, as `status --json` gives them."""
        return self.call("GET", "/api/status")

    def users_online(self) -> List[Identifier]:
        """The identifiers of the users with a session, exactly (see identifier_of)."""
        return [identifier_of(session) for session in self.status()["sessions"]]

    # --- acting as the service ---------------------------------------------

    def send(self, sender: str, to: str, text: str) -> None:
        """A text from sender to the user to, as if sender had sent it."""
        self.call("POST", "/api/send", {"from": sender, "to": to, "text": text})

    def gsend(self, sender: str, group: str, text: str) -> None:
        """A text from sender, a member, to every other member of group."""
        self.call("POST", "/api/gsend", {"from": sender, "group": group, "text": text})

    def kick(self, user: Identifier) -> None:
        """Forces the user's session offline; bytes name an identifier that is no UTF-8."""
        self.call("POST", "/api/kick", _identifier_body("user", user))

    def reset(self) -> None:
        """Ends every session and empties the namespace."""
        self.call("POST", "/api/reset", {})

    # --- settings for every process ----------------------------------------

    def set_fault(self, operation: str, share: float, code: int, description: Optional[str] = None) -> None:
        """A share (0 to 1) of the operation's requests fail with code, in every process."""
        body: Json = {"share": share, "code": code}
        if description is not None:
            body["description"] = description
        self.call("PUT", "/api/faults/" + urllib.parse.quote(operation, safe=""), body)

    def remove_fault(self, operation: str) -> None:
        self.call("DELETE", "/api/faults/" + urllib.parse.quote(operation, safe=""))

    def clear_faults(self) -> None:
        self.call("DELETE", "/api/faults")

    def set_latency(self, operation: str, ms: int) -> None:
        """Every process answers the operation's requests ms later; 0 removes it."""
        self.call("PUT", "/api/latency/" + urllib.parse.quote(operation, safe=""), {"ms": ms})

    def remove_latency(self, operation: str) -> None:
        self.call("DELETE", "/api/latency/" + urllib.parse.quote(operation, safe=""))

    def set_delay(self, ms: int) -> None:
        """The service delay of every process."""
        self.call("PUT", "/api/delay", {"ms": ms})

    def remove_delay(self) -> None:
        """Each process back to its own default delay."""
        self.call("DELETE", "/api/delay")

    def settings(self) -> Dict[str, str]:
        """The settings for every process, by field ("delay", "fault:SendMsg", ...)."""
        return {entry["setting"]: entry["value"] for entry in self.status()["settings"]}

    # --- state fixtures -----------------------------------------------------

    def export_fixture(self) -> Json:
        """The namespace's state as a fixture."""
        return self.call("GET", "/api/export")

    def import_fixture(self, fixture: Mapping[str, Any], replace: bool = False) -> None:
        """Loads a fixture into the namespace: an empty one, or any with replace."""
        self.call("POST", "/api/import" + ("?replace=1" if replace else ""), dict(fixture))

    # --- events -------------------------------------------------------------

    def events(self, start: str = "now") -> EventStream:
        """The event stream from start: "now" (what comes from here on), "0" (all it holds) or an id.

        Open it before what should cause the event, and close it (or use it in a with block)."""
        return EventStream(self.url, start, self.headers())
