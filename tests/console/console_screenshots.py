# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""Renders the console's page with a small lab scene into a folder: at
1280x800 (console.png) and in a narrow window (console-narrow.png).

    console_screenshots.py QUORVEL_EMULATOR CHAT OUT_DIR"""

import json
import os
import sys
import time
import urllib.request

from console_lab import Lab


def api(url, method, path, body=None):
    request = urllib.request.Request(url + path.lstrip("/"), method=method,
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=30) as response:
        return json.load(response)


def main(command, chat, out):
    with Lab(command, chat, namespace="lab") as lab:
        lab.start_redis(tcp=True)
        url = lab.start_console()
        alice, bob = lab.chat("alice"), lab.chat("bob")
        bob.write("create team")
        bob.wait_for("^CreateGroup ok")
        alice.write("join team")
        alice.wait_for("^JoinGroup ok")
        api(url, "POST", "/api/send", {"from": "dave", "to": "carol", "text": "see you"})
        api(url, "POST", "/api/send", {"from": "bob", "to": "alice", "text": "lunch?"})
        alice.write("send bob sure")
        alice.wait_for("^C2C ok")
        api(url, "PUT", "/api/latency/TIMGetGroupMembers", {"ms": 120})
        api(url, "PUT", "/api/faults/SendMsg", {"share": 0.5, "code": 6014, "description": "network down"})
        time.sleep(1.5)  # the chats take the settings
        # Some seconds of load, for the chart.
        for n in range(24):
            bob.write(f"send alice message {n}")
            bob.wait_for("^C2C ")
            if n % 3 == 0:
                alice.write("members team")
                alice.wait_for("^MemberList ")
            time.sleep(0.5)
        alice.write("members team")
        alice.wait_for("^MemberList ")
        os.makedirs(out, exist_ok=True)
        for name, width, height in (("console.png", 1280, 800), ("console-narrow.png", 420, 900)):
            driver = lab.browser(width, height)
            driver.get(url)
            time.sleep(2.5)  # the status and the stream come in
            driver.save_screenshot(os.path.join(out, name))
            driver.quit()
            lab.driver = None


if __name__ == "__main__":
    main(*sys.argv[1:4])
