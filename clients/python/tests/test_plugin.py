# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""The plugin's options, in a pytest run of their own: a given Redis, a given
console, and a missing command skipped, or failed under CI."""

from __future__ import annotations

import uuid

import pytest

from quorvel_emulator import Console, ConsoleProcess, RedisServer

pytest_plugins = ["pytester"]

INNER = """
import os

def test_inner(quorvel_console, quorvel_environment):
    about = quorvel_console.about()
    assert quorvel_environment["QUORVEL_EMULATOR_NAMESPACE"] == about["namespace"]
    assert quorvel_console.environment.get("QUORVEL_EMULATOR_SERVICE") == os.environ.get("EXPECTED_SERVICE")
    assert quorvel_console.status()["waiting"] == []
"""


@pytest.fixture()
def redis():
    server = RedisServer()
    yield server
    server.stop()


def emulator_option(request):
    return ["--quorvel-emulator", request.config.getoption("--quorvel-emulator")] \
        if request.config.getoption("--quorvel-emulator") else []


def test_a_given_redis_serves_the_consoles(pytester, request, redis, monkeypatch):
    monkeypatch.setenv("EXPECTED_SERVICE", redis.url)
    pytester.makepyfile(INNER)
    result = pytester.runpytest_subprocess("--quorvel-service", redis.url, *emulator_option(request))
    result.assert_outcomes(passed=1)


def test_a_given_console_is_reset_for_each_test(pytester, request, redis, monkeypatch):
    monkeypatch.delenv("EXPECTED_SERVICE", raising=False)
    console = ConsoleProcess(redis.url, "given-" + uuid.uuid4().hex, request.config.getoption("--quorvel-emulator"))
    try:
        Console(console.url).send("bob", "carol", "waits until the reset")
        pytester.makepyfile(INNER)
        result = pytester.runpytest_subprocess("--quorvel-console", console.url)
        result.assert_outcomes(passed=1)
    finally:
        console.stop()


@pytest.mark.parametrize("ci, outcome", [("true", "errors"), ("", "skipped")])
def test_a_missing_command_fails_only_under_ci(pytester, monkeypatch, ci, outcome):
    monkeypatch.setenv("CI", ci)
    pytester.makepyfile(INNER)
    result = pytester.runpytest_subprocess("-ra", "--quorvel-emulator", str(pytester.path / "no-such-command"))
    result.assert_outcomes(**{outcome: 1})
    result.stdout.fnmatch_lines(["*no-such-command is missing*"])
