# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""A private service for tests: a redis-server in a temporary folder and a
console on it, each on a free loopback port, each stopped with its object."""

from __future__ import annotations

import os
import queue
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from typing import Dict, List, Mapping, Optional, Sequence


class Missing(Exception):
    """A program that this machine lacks."""


def find_program(name: str, given: Optional[str] = None) -> str:
    """given, or name on PATH; Missing names what lacks."""
    path = given or shutil.which(name)
    if not path or not os.access(path, os.X_OK):
        raise Missing(f"{given or name} is missing: install it, or name it (see the plugin's --quorvel-* options)")
    return path


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Program:
    """A child process, a program under test among them, whose output is read line by line on a
    thread of its own and whose input takes lines."""

    def __init__(self, arguments: Sequence[str], name: str, environment: Optional[Mapping[str, str]] = None):
        self.name = name
        self.process = subprocess.Popen(list(arguments), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, env=None if environment is None else dict(environment),
                                        text=True, bufsize=1)
        self.lines: List[str] = []
        self._new: "queue.Queue[Optional[str]]" = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self) -> None:
        assert self.process.stdout is not None
        for line in self.process.stdout:
            self._new.put(line.rstrip("\n"))
        self._new.put(None)

    def write(self, line: str) -> None:
        assert self.process.stdin is not None
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def wait_for(self, pattern: str, timeout: float = 30.0) -> "re.Match[str]":
        """The first line from here on that matches; AssertionError says what never came."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self._new.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                line = ""
            if line is None or time.monotonic() > deadline:
                state = "it ended" if line is None else f"within {timeout:g} s"
                raise AssertionError(f"{self.name} never wrote a line matching {pattern!r} ({state}); "
                                     f"its last lines: {self.lines[-10:]!r}")
            self.lines.append(line)
            found = re.search(pattern, line)
            if found:
                return found

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for stream in (self.process.stdin, self.process.stdout):
            if stream:
                stream.close()


class RedisServer:
    """redis-server on a free loopback port, without persistence, in a temporary folder."""

    def __init__(self, program: Optional[str] = None, timeout: float = 30.0):
        program = find_program("redis-server", program)
        self.folder = tempfile.mkdtemp(prefix="quorvel-redis-")
        # A port taken between the probe and the server's bind is worth another try.
        for attempt in range(8):
            self.port = free_port()
            self._child = Program([program, "--port", str(self.port), "--bind", "127.0.0.1", "--dir", self.folder,
                                  "--save", "", "--appendonly", "no"], "redis-server")
            try:
                self._child.wait_for("(?i)ready to accept connections", timeout)
                break
            except AssertionError:
                self._child.stop()
                if attempt == 7:
                    shutil.rmtree(self.folder, ignore_errors=True)
                    raise
        self.url = f"redis://127.0.0.1:{self.port}"

    def stop(self) -> None:
        self._child.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


class ConsoleProcess:
    """quorvel-emulator console on a free loopback port, for the service and namespace."""

    def __init__(self, service: str, namespace: str, program: Optional[str] = None, timeout: float = 30.0):
        program = find_program("quorvel-emulator", program)
        environment = dict(os.environ)
        environment.pop("QUORVEL_EMULATOR_PASSWORD", None)
        self._child = Program([program, "--service", service, "--namespace", namespace, "console", "--listen",
                              "127.0.0.1:0"], "the console", environment)
        try:
            self.url = self._child.wait_for(r"^quorvel-emulator console: (http://\S+)/ ", timeout).group(1)
        except AssertionError:
            self._child.stop()
            raise
        self.service = service
        self.namespace = namespace

    def environment(self) -> Dict[str, str]:
        """The variables with which a program under test uses the same service and namespace."""
        return {"QUORVEL_EMULATOR_SERVICE": self.service, "QUORVEL_EMULATOR_NAMESPACE": self.namespace}

    def stop(self) -> None:
        self._child.stop()
