# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""pytest fixtures for tests against the Quorvel emulator's shared service.

quorvel_console: a Console on a namespace of the test's own, on a console
that the plugin starts (and a redis-server of the run's own, unless
--quorvel-service names one); with --quorvel-console, that console instead,
reset before each test. quorvel_environment: the variables that give a
program under test the same service and namespace."""

from __future__ import annotations

import os
import uuid
from typing import Dict, Iterator, Optional

import pytest

from quorvel_emulator.console import Console
from quorvel_emulator.processes import ConsoleProcess, Missing, RedisServer


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("quorvel", "the Quorvel emulator")
    group.addoption("--quorvel-emulator", metavar="PATH", default=os.environ.get("QUORVEL_EMULATOR_COMMAND"),
                    help="the quorvel-emulator command (default: QUORVEL_EMULATOR_COMMAND, or on PATH)")
    group.addoption("--quorvel-redis-server", metavar="PATH", default=os.environ.get("QUORVEL_REDIS_SERVER"),
                    help="the redis-server to start (default: QUORVEL_REDIS_SERVER, or on PATH)")
    group.addoption("--quorvel-service", metavar="URL", default=os.environ.get("QUORVEL_TEST_SERVICE"),
                    help="a running Redis to use instead of one of the run's own (default: QUORVEL_TEST_SERVICE)")
    group.addoption("--quorvel-console", metavar="URL", default=os.environ.get("QUORVEL_TEST_CONSOLE"),
                    help="a running console to use, reset before each test (default: QUORVEL_TEST_CONSOLE)")
    group.addoption("--quorvel-token", metavar="TOKEN", default=os.environ.get("QUORVEL_TEST_TOKEN"),
                    help="the token of that console's --token-file (default: QUORVEL_TEST_TOKEN)")


def _missing(missing: Missing) -> None:
    """Under CI a missing part fails the test; elsewhere it is skipped."""
    if os.environ.get("CI") == "true":
        pytest.fail(str(missing), pytrace=False)
    pytest.skip(str(missing))


@pytest.fixture(scope="session")
def quorvel_service(request: pytest.FixtureRequest) -> Iterator[str]:
    """The URL of the Redis that the consoles use."""
    given: Optional[str] = request.config.getoption("--quorvel-service")
    if given:
        yield given
        return
    try:
        server = RedisServer(request.config.getoption("--quorvel-redis-server"))
    except Missing as missing:
        _missing(missing)
    try:
        yield server.url
    finally:
        server.stop()


@pytest.fixture()
def quorvel_console(request: pytest.FixtureRequest) -> Iterator[Console]:
    """A Console on a namespace of the test's own."""
    given: Optional[str] = request.config.getoption("--quorvel-console")
    token: Optional[str] = request.config.getoption("--quorvel-token")
    if given:
        console = Console(given, token)
        console.reset()
        console.environment = {"QUORVEL_EMULATOR_NAMESPACE": console.about()["namespace"]}
        service_given: Optional[str] = request.config.getoption("--quorvel-service")
        if service_given:
            console.environment["QUORVEL_EMULATOR_SERVICE"] = service_given
        yield console
        return
    service = request.getfixturevalue("quorvel_service")
    try:
        process = ConsoleProcess(service, "pytest-" + uuid.uuid4().hex, request.config.getoption("--quorvel-emulator"))
    except Missing as missing:
        _missing(missing)
    try:
        console = Console(process.url)
        console.environment = process.environment()
        yield console
    finally:
        process.stop()


@pytest.fixture()
def quorvel_environment(quorvel_console: Console) -> Dict[str, str]:
    """os.environ with the variables that give a program under test the console's service and namespace."""
    return {**os.environ, **quorvel_console.environment}
