# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""The client on a console and chats of the test's own: each call reaches
the chats or the service's state, errors carry the console's texts, and
waiting for an event says what never came."""

from __future__ import annotations

import hashlib
import json
import pathlib
import time

import pytest

from quorvel_emulator import ConsoleError, EventTimeout

EXAMPLE_FIXTURE = pathlib.Path(__file__).resolve().parents[3] / "examples" / "fixtures" / "team.json"


def settle(check, what, timeout=30.0):
    """Settings for every process reach a process within a second; waits until check() holds."""
    deadline = time.monotonic() + timeout
    while not check():
        assert time.monotonic() < deadline, f"{what} never happened within {timeout:g} s"
        time.sleep(0.1)


def test_status_names_the_session_and_its_process(quorvel_console, chat):
    alice = chat("alice")
    sessions = quorvel_console.status()["sessions"]
    assert [(s["user"], s["process"]) for s in sessions] == [("alice", alice.process.pid)]
    assert quorvel_console.users_online() == ["alice"]
    about = quorvel_console.about()
    assert about["namespace"] == quorvel_console.environment["QUORVEL_EMULATOR_NAMESPACE"]
    assert "SendMsg" in about["operations"]


def test_send_and_gsend_reach_the_chat(quorvel_console, chat):
    alice, bob = chat("alice"), chat("bob")
    quorvel_console.send("carol", "alice", "hi from carol")
    alice.wait_for("^message from carol: hi from carol$")
    bob.write("create team")
    bob.wait_for("^CreateGroup ok")
    alice.write("join team")
    alice.wait_for("^JoinGroup ok")
    with quorvel_console.events() as events:
        quorvel_console.gsend("bob", "team", "hi team")
        alice.wait_for("^message from team: hi team$")
        delivery = events.wait_for(event="delivery", user="alice")
    assert delivery["group"] == "team"


def test_kick_forces_the_session_offline(quorvel_console, chat):
    alice = chat("alice")
    quorvel_console.kick("alice")
    alice.wait_for("^forced offline: kicked by the emulator")
    assert quorvel_console.users_online() == []


@pytest.mark.parametrize("call, status, error", [
    (lambda c: c.kick("nobody"), 404, '"nobody" is not logged in'),
    (lambda c: c.kick(b"\xffnobody"), 404, '"\ufffdnobody" is not logged in'),
    (lambda c: c.gsend("bob", "nowhere", "x"), 404, 'no such group "nowhere"'),
    (lambda c: c.send("", "bob", "x"), 400, "FROM must not be empty"),
    (lambda c: c.set_fault("Send", 1, 1), 404, 'unknown operation "Send" (one of TIMLogin, TIMLogout, SendMsg, '
     'TIMCreateGroupV2, TIMApplyJoinGroup, TIMQuitGroup, TIMGetGroupMembers, GetFileFromFileElem)'),
    (lambda c: c.set_fault("SendMsg", 1.5, 1), 400, 'SHARE must be a number from 0 to 1, not "1.5"'),
    (lambda c: c.set_latency("SendMsg", -1), 400, 'MS must be a whole number from 0 to 86400000, not "-1"'),
    (lambda c: c.set_delay(86400001), 400, 'MS must be a whole number from 0 to 86400000, not "86400001"'),
    (lambda c: c.events(start="yesterday"), 400,
     'an event id looks like 1700000000000-0 (or is "now"), not "yesterday"'),
], ids=["kick of nobody", "kick of bytes", "no such group", "empty sender", "unknown operation", "share above 1",
        "negative latency", "delay too long", "bad event id"])
def test_errors_carry_the_consoles_status_and_text(quorvel_console, call, status, error):
    with pytest.raises(ConsoleError) as refused:
        call(quorvel_console)
    assert (refused.value.status, refused.value.error) == (status, error)


def test_settings_reach_the_chat_and_reset_clears_them(quorvel_console, chat):
    alice = chat("alice")
    quorvel_console.set_fault("SendMsg", 1, 6014, "network down")
    quorvel_console.set_latency("TIMGetGroupMembers", 300)
    quorvel_console.set_delay(5)
    assert quorvel_console.settings() == {"fault:SendMsg": "1:6014:network down",
                                          "latency:TIMGetGroupMembers": "300", "delay": "5"}

    def send_fails():
        alice.write("send echo are you there")
        return alice.wait_for("^C2C ").string == "C2C failed (code 6014)"
    settle(send_fails, "alice's send failing with 6014")

    quorvel_console.remove_fault("SendMsg")
    quorvel_console.remove_latency("TIMGetGroupMembers")
    quorvel_console.remove_delay()
    assert quorvel_console.settings() == {}
    quorvel_console.set_fault("SendMsg", 1, 7)
    quorvel_console.clear_faults()
    assert quorvel_console.settings() == {}

    quorvel_console.set_delay(5)
    quorvel_console.send("x", "nobody", "kept")
    quorvel_console.reset()
    status = quorvel_console.status()
    assert (status["sessions"], status["waiting"], status["settings"]) == ([], [], [])
    alice.wait_for("^forced offline")


def test_events_from_now_leave_out_what_came_before(quorvel_console, chat):
    alice = chat("alice")
    with quorvel_console.events(start="0") as everything:
        everything.wait_for(event="outcome", user="alice", operation="TIMLogin")
    with quorvel_console.events() as from_now:
        alice.write("send echo hello")
        sent = from_now.wait_for(event="outcome", user="alice", operation="SendMsg")
    assert sent["code"] == 0
    assert [e for e in from_now.events if e.get("operation") == "TIMLogin"] == []


def test_waiting_names_what_never_came(quorvel_console, chat):
    alice = chat("alice")
    with quorvel_console.events() as events:
        alice.write("send echo hello")
        events.wait_for(event="outcome", user="alice", operation="SendMsg")
        with pytest.raises(EventTimeout) as never:
            events.wait_for(lambda event: event.get("code") == 6014, timeout=0.5, user="alice")
    message = str(never.value)
    assert message.startswith("no event with user='alice' accepted by <lambda> came within 0.5 s; ")
    assert f"{len(events.events)} events came, the last: " in message


def test_a_fixture_larger_than_other_bodies_comes_in(quorvel_console):
    fixture = json.loads(EXAMPLE_FIXTURE.read_text())
    # Past the 1 MiB that other routes take.
    content = "line\n" * (2 * 1024 * 1024 // 5)
    fixture["files"][0]["content"] = content
    quorvel_console.import_fixture(fixture)
    # By length and digest: a failure names no megabytes of text.
    exported = [(len(f["content"]), hashlib.sha256(f["content"].encode()).hexdigest())
                for f in quorvel_console.export_fixture()["files"]]
    assert exported == [(len(content), hashlib.sha256(content.encode()).hexdigest())]


def test_a_fixture_goes_out_and_comes_back(quorvel_console, chat):
    bob = chat("bob")
    bob.write("create team")
    bob.wait_for("^CreateGroup ok")
    quorvel_console.send("bob", "carol", "see you")
    fixture = quorvel_console.export_fixture()
    quorvel_console.reset()
    quorvel_console.import_fixture(fixture)
    assert quorvel_console.export_fixture() == fixture
    with pytest.raises(ConsoleError) as refused:
        quorvel_console.import_fixture(fixture)
    assert refused.value.status == 409
    quorvel_console.import_fixture(fixture, replace=True)
    assert quorvel_console.export_fixture() == fixture
