# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""The console's page in headless Chromium, on a real service: it shows the
session that a chat opened, a message sent from the page reaches the chat, a
fault set on the page fails the chat's next send, and the timeline shows
both. Without Chromium the test is skipped (exit 77), and fails when CI=true.

    test_console_page.py QUORVEL_EMULATOR CHAT LIBTIM"""

import json
import os
import sys
import time
import unittest

from console_lab import Child, Lab, Missing, browser_programs, find_program

SKIPPED = 77

# The pixels of a canvas in one colour.
COUNT_PIXELS = """
const canvas = document.getElementById(arguments[0]);
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let count = 0;
for (let i = 0; i < data.length; i += 4)
  if (data[i] === arguments[1] && data[i + 1] === arguments[2] && data[i + 2] === arguments[3] && data[i + 3] === 255) ++count;
return count;
"""

COMMAND, CHAT, LIBTIM = sys.argv[1:4]


def wait_until(what, check, timeout=30):
    from selenium.common.exceptions import StaleElementReferenceException

    deadline = time.monotonic() + timeout
    while True:
        try:
            value = check()
        except StaleElementReferenceException:
            value = None  # the status was drawn again meanwhile
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"the page never showed {what}")
        time.sleep(0.1)


class ConsolePage(unittest.TestCase):
    def test_page_drives_the_service(self):
        from selenium.webdriver.common.by import By

        with Lab(COMMAND, CHAT) as lab:
            lab.start_redis()
            url = lab.start_console()
            alice = lab.chat("alice")
            driver = lab.browser()
            driver.get(url)

            def row(css):
                found = driver.find_elements(By.CSS_SELECTOR, css)
                return found[0] if found else None

            def session_cells():
                session = row('#sessions tr[data-user="alice"]')
                return session and [cell.text for cell in session.find_elements(By.TAG_NAME, "td")]

            cells = wait_until("alice's session", session_cells)
            self.assertEqual(cells[0], "alice")
            self.assertEqual(cells[2], str(alice.process.pid))

            # A sender whose name is markup: the page shows it as text.
            sender = "<i>bob</i>"
            form = driver.find_element(By.ID, "send-form")
            form.find_element(By.NAME, "from").send_keys(sender)
            form.find_element(By.NAME, "to").send_keys("alice")
            form.find_element(By.NAME, "text").send_keys("hello from the page")
            form.find_element(By.TAG_NAME, "button").click()
            alice.wait_for(r"^message from <i>bob</i>: hello from the page$")

            from selenium.webdriver.support.ui import Select
            fault = driver.find_element(By.ID, "fault-form")
            Select(fault.find_element(By.NAME, "operation")).select_by_value("SendMsg")
            for name, value in (("share", "1"), ("code", "6014"), ("description", "cable cut")):
                field = fault.find_element(By.NAME, name)
                field.clear()
                field.send_keys(value)
            fault.find_element(By.TAG_NAME, "button").click()
            wait_until("the fault as set", lambda: "6014" in driver.find_element(
                By.CSS_SELECTOR, '#settings tr[data-operation="SendMsg"] .fault-now').text)
            # The chat's process takes the setting within a second.
            deadline = time.monotonic() + 30
            while True:
                alice.write("send echo are you there")
                if alice.wait_for(r"^C2C ").startswith("C2C failed (code 6014"):
                    break
                self.assertLess(time.monotonic(), deadline, "the chat's sends never failed with 6014")
                time.sleep(0.2)

            # Among alice's deliveries (echo's answers too, from before the fault took).
            wait_until("the delivery from the page", lambda: any(sender in delivery.text for delivery in
                driver.find_elements(By.CSS_SELECTOR, '#timeline tr[data-event="delivery"][data-user="alice"]')))
            self.assertEqual(driver.find_elements(By.CSS_SELECTOR, "#timeline i"), [])
            failed = wait_until("the failed send", lambda: row(
                '#timeline tr.failed[data-operation="SendMsg"][data-user="alice"]'))
            self.assertEqual(failed.find_element(By.CSS_SELECTOR, ".code").text, "6014")
            self.assertTrue(failed.find_element(By.CSS_SELECTOR, ".duration").text.endswith(" ms"))

            # Filtered by user: another's hides alice's rows, hers shows them.
            user_filter = driver.find_element(By.ID, "filter-user")
            user_filter.send_keys("nobody")
            wait_until("alice's rows hidden for the user nobody", lambda: not failed.is_displayed())
            user_filter.clear()
            user_filter.send_keys("alice")
            wait_until("alice's rows shown for alice", lambda: failed.is_displayed())

            # The chart counts what the stream holds: every request by operation, and the failures.
            events = lab.events()
            requests = {}
            for event in events:
                if event["event"] == "request":
                    requests[event["operation"]] = requests.get(event["operation"], 0) + 1
            failures = sum(1 for event in events if event["event"] == "outcome" and event["code"] != 0)
            self.assertGreater(failures, 0)
            summary = driver.find_element(By.ID, "load-summary")
            wait_until(f"the chart's {requests} requests and {failures} failures", lambda: (
                json.loads(summary.get_attribute("data-requests") or "{}") == requests
                and summary.get_attribute("data-failed") == str(failures)))
            self.assertRegex(summary.text, r"^last 2 min: \d+ requests, \d+ failed; p50 \d+ ms, p99 \d+ ms$")
            # Drawn: the failures' red marks and the p50 line are on the canvases.
            for canvas, colour, what in (("load-rate", (217, 45, 32), "a failure's mark"),
                                         ("load-duration", (21, 112, 239), "the p50 line")):
                wait_until(what + " on the chart", lambda: driver.execute_script(COUNT_PIXELS, canvas, *colour) > 0)

    def test_a_long_target_leaves_the_last_columns_in_view(self):
        from selenium.webdriver.common.by import By

        with Lab(COMMAND, CHAT) as lab:
            lab.start_redis()
            url = lab.start_console()
            alice = lab.chat("alice")
            alice.write("send " + "averylongpeername" * 10 + " hello")
            alice.wait_for(r"^C2C ")
            driver = lab.browser(1280, 800)
            driver.get(url)
            wait_until("the long target's row", lambda: driver.find_elements(
                By.CSS_SELECTOR, '#timeline tr[data-operation="SendMsg"]'))
            scroll = driver.find_element(By.CSS_SELECTOR, "#timeline-panel .scroll")
            last = driver.find_element(By.CSS_SELECTOR, "#timeline-panel thead th:last-child")
            inside = driver.execute_script(
                "const box = arguments[0].getBoundingClientRect(), cell = arguments[1].getBoundingClientRect();"
                "return [cell.right <= box.right, arguments[0].scrollWidth <= arguments[0].clientWidth];",
                scroll, last)
            self.assertEqual(inside, [True, True])

    def test_the_page_kicks_users_whatever_their_bytes(self):
        from selenium.webdriver.common.by import By

        with Lab(COMMAND, CHAT) as lab:
            lab.start_redis()
            url = lab.start_console()
            # Hosts of libtim that log in with identifiers of any bytes.
            users = [b"\xffbob", "zo\u00eb".encode(), b"tab\tname"]
            for user in users:
                host = Child([sys.executable, os.path.join(os.path.dirname(__file__), "raw_login.py"), LIBTIM,
                              user.hex()], lab.environment, f"the host of {user!r}")
                lab.children.append(host)
                host.wait_for("^Login ok$")
            driver = lab.browser()
            driver.get(url)
            def kick_button(shown):
                return driver.execute_script(
                    "return [...document.querySelectorAll('#sessions tr')].filter((row) => row.cells.length > 1"
                    " && row.cells[0].textContent === arguments[0]).map((row) => row.querySelector('button'))[0];",
                    shown)
            for user in users:
                shown = user.decode("utf-8", "replace")
                wait_until(f"the session of {user!r}", lambda: kick_button(shown)).click()
                wait_until(f"the session of {user!r} gone", lambda: not kick_button(shown))
            self.assertFalse(driver.find_element(By.ID, "problem").is_displayed())
            self.assertEqual(lab.status()["sessions"], [])

    def test_the_right_token_clears_the_wrong_ones_banner(self):
        from selenium.webdriver.common.by import By

        with Lab(COMMAND, CHAT) as lab:
            lab.start_redis()
            token_file = os.path.join(lab.folder, "token")
            with open(token_file, "w") as file:
                file.write("the right token\n")
            url = lab.start_console("--token-file", token_file)
            driver = lab.browser()
            driver.get(url)
            problem = driver.find_element(By.ID, "problem")
            for token, banner in (("a wrong one", "the header X-Quorvel-Token is missing or wrong"),
                                  ("the right token", "")):
                form = driver.find_element(By.ID, "token-form")
                wait_until("the token form", form.is_displayed)
                field = driver.find_element(By.ID, "token")
                field.clear()
                field.send_keys(token)
                form.find_element(By.TAG_NAME, "button").click()
                if banner:
                    wait_until(f"the banner {banner!r}", lambda: problem.is_displayed() and problem.text == banner)
                else:
                    wait_until("the service's name", lambda: "namespace" in driver.find_element(By.ID, "service").text)
                    wait_until("the banner gone", lambda: not problem.is_displayed())

    def test_page_imports_a_fixture(self):
        from selenium.webdriver.common.by import By

        fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "fixtures",
                               "team.json")
        with Lab(COMMAND, CHAT) as lab:
            lab.start_redis()
            url = lab.start_console()
            driver = lab.browser()
            driver.get(url)
            form = driver.find_element(By.ID, "fixture-form")
            form.find_element(By.NAME, "file").send_keys(os.path.abspath(fixture))
            form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click()
            wait_until("the fixture's group", lambda: any(
                "team" in item.text and "carol" in item.text
                for item in driver.find_elements(By.CSS_SELECTOR, "#groups li")))
            # Again over a namespace that holds it: refused, with the console's own words.
            form.find_element(By.CSS_SELECTOR, 'button[type="submit"]').click()
            wait_until("the refusal", lambda: "holds more than its starting state" in
                       driver.find_element(By.ID, "problem").text)


if __name__ == "__main__":
    try:
        browser_programs()
        find_program("QUORVEL_REDIS_SERVER", "redis-server")
    except Missing as missing:
        print(missing, file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") == "true" else SKIPPED)
    result = unittest.main(argv=sys.argv[:1], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
