# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""The emulator's README run as written: its Python example of the console
waits for alice's next send, not for one that the stream holds already;
its cluster lines start nodes on loopback only and stop them again."""

from __future__ import annotations

import os
import pathlib
import random
import re
import socket
import subprocess
import sys
import tempfile
import time

import pytest

from quorvel_emulator import Missing
from quorvel_emulator.processes import find_program

README = pathlib.Path(__file__).resolve().parents[3] / "emulator" / "README.md"


def block(language: str, holding: str) -> str:
    for text in re.findall(r"```" + language + r"\n(.*?)```", README.read_text(), re.S):
        if holding in text:
            return text
    raise AssertionError(f"the emulator's README has no {language} block with {holding!r}")


def result_of(chat, command):
    chat.write(command)
    return chat.wait_for("^C2C ").string


def settle(chat, expected):
    deadline = time.monotonic() + 30
    while result_of(chat, "send echo ping") != expected:
        assert time.monotonic() < deadline, f"alice's send never gave {expected!r}"
        time.sleep(0.1)


def test_the_python_example_waits_for_the_next_send(quorvel_console, chat):
    alice = chat("alice")
    # The stream holds a failed send of alice's before the example starts.
    quorvel_console.set_fault("SendMsg", 1, 6014)
    settle(alice, "C2C failed (code 6014)")
    quorvel_console.remove_fault("SendMsg")
    settle(alice, "C2C ok")

    example = block("python", "/api/events").replace("http://127.0.0.1:8470", quorvel_console.url)
    run = subprocess.Popen([sys.executable, "-c", example], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        alice.wait_for("^message from bob: are you there\\?$")
        deadline = time.monotonic() + 30
        while run.poll() is None:
            assert time.monotonic() < deadline, "the example never printed the outcome of alice's send"
            result_of(alice, "send echo here")
            time.sleep(0.2)
        out, error = run.communicate()
    finally:
        run.kill()
        run.wait()
    assert (run.returncode, out, error) == (0, "code 0\n", "")


def loopback_ports(count: int):
    """Free ports whose cluster bus port (10000 above) is free too."""
    ports = []
    while len(ports) < count:
        port = random.randrange(20000, 30000)
        try:
            for candidate in (port, port + 10000):
                with socket.socket() as probe:
                    probe.bind(("127.0.0.1", candidate))
        except OSError:
            continue
        if port not in ports:
            ports.append(port)
    return ports


def cli(port, *arguments):
    return subprocess.run(["redis-cli", "-p", str(port), *arguments], capture_output=True, text=True, timeout=30)


def test_the_cluster_lines_bind_to_loopback_and_stop():
    try:
        find_program("redis-server")
        find_program("redis-cli")
    except Missing as missing:
        if os.environ.get("CI") == "true":
            pytest.fail(str(missing), pytrace=False)
        pytest.skip(str(missing))
    lines = block("sh", "--cluster create")
    written = ["7001", "7002", "7003", "7004", "7005", "7006"]
    ports = loopback_ports(len(written))
    lines = re.sub(r"\b700[1-6]\b", lambda port: str(ports[written.index(port.group())]), lines)
    start, application, stop = re.split(r"^(QUORVEL_EMULATOR_SERVICE=.*)$", lines, flags=re.M)
    assert application.endswith("./my-app")
    with tempfile.TemporaryDirectory(prefix="quorvel-cluster-") as folder:
        try:
            subprocess.run(["bash", "-euc", start], cwd=folder, check=True, timeout=120, capture_output=True)
            for port in ports:
                assert cli(port, "config", "get", "bind").stdout.split("\n")[1] == "127.0.0.1"
            deadline = time.monotonic() + 30
            while "cluster_state:ok" not in cli(ports[0], "cluster", "info").stdout:
                assert time.monotonic() < deadline, "the cluster never came to cluster_state:ok"
                time.sleep(0.1)

            subprocess.run(["bash", "-euc", stop], cwd=folder, check=True, timeout=60, capture_output=True)
            deadline = time.monotonic() + 30
            while any(cli(port, "ping").stdout.strip() == "PONG" for port in ports):
                assert time.monotonic() < deadline, "a node still answered after the stop lines"
                time.sleep(0.1)
            assert os.listdir(folder) == []
        finally:
            for port in ports:
                cli(port, "shutdown", "nosave")
