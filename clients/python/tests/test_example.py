# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

def test_a_failed_send_is_reported(quorvel_console, chat):
    quorvel_console.set_fault("SendMsg", share=1, code=6014, description="network down")
    alice = chat("alice")
    with quorvel_console.events() as events:
        alice.write("send bob hello")
        failed = events.wait_for(event="outcome", user="alice", operation="SendMsg")
    assert failed["code"] == 6014
    assert alice.wait_for("^C2C ").string == "C2C failed (code 6014)"
