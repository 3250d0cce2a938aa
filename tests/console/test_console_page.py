# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""The console's page in headless Chromium, on a real service: it shows the
session that a chat opened, a message sent from the page reaches the chat, a
fault set on the page fails the chat's next send, and the timeline shows
both. Without Chromium the test is skipped (exit 77), and fails when CI=true.

    test_console_page.py QUORVEL_EMULATOR CHAT"""

import os
import sys
import time
import unittest

from console_lab import Lab, Missing, browser_programs, find_program

SKIPPED = 77

COMMAND, CHAT = sys.argv[1], sys.argv[2]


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
