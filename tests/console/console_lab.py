# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""A lab for the console's page: a redis-server of its own (on a unix socket
in a temporary folder, so no port can be taken), the console on a free
loopback port, chats on the service, and headless Chromium through its
driver. Every part is stopped when the lab ends."""

import ctypes
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import uuid


class Missing(Exception):
    """A part that this machine lacks (Chromium, its driver, redis-server)."""


def find_program(setting, name):
    """The program that the environment variable names, or name on PATH."""
    path = os.environ.get(setting) or shutil.which(name)
    if not path or not os.access(path, os.X_OK):
        raise Missing(f"{name} is missing (set {setting} or install it: scripts/install-deps.sh)")
    return path


def browser_programs():
    """Chromium and its driver, and Selenium to drive them; Missing names what lacks."""
    chromium = find_program("QUORVEL_CHROMIUM", "chromium")
    driver = find_program("QUORVEL_CHROMEDRIVER", "chromedriver")
    try:
        import selenium  # noqa: F401
    except ImportError:
        raise Missing("python3-selenium is missing (scripts/install-deps.sh installs it)") from None
    return chromium, driver


def tie_to_parent():
    """In the child: it ends with the lab's process, also when ctest kills it."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Child:
    """A child process whose standard output is read line by line."""

    def __init__(self, arguments, environment, name):
        self.name = name
        self.process = subprocess.Popen(arguments, env=environment, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1,
                                        preexec_fn=tie_to_parent)
        self.lines = []
        self._new = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self._new.put(line.rstrip("\n"))

    def write(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def wait_for(self, pattern, timeout=30):
        """The first line since the last wait that matches the pattern."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self._new.get(timeout=0.1)
            except queue.Empty:
                ended = self.process.poll() is not None and self._new.empty()
                if ended or time.monotonic() > deadline:
                    state = "it ended" if ended else "it still runs"
                    raise AssertionError(f"{self.name} never wrote a line matching {pattern!r} ({state}); "
                                         f"its last lines: {self.lines[-10:]!r}") from None
                continue
            self.lines.append(line)
            if re.search(pattern, line):
                return line

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()


class Lab:
    def __init__(self, command, chat, namespace=None):
        self.command = command
        self.chat_program = chat
        self.folder = tempfile.mkdtemp(prefix="quorvel-console-")
        self.children = []
        self.driver = None
        self.environment = dict(os.environ)
        for variable in ("QUORVEL_EMULATOR_JOURNAL", "QUORVEL_EMULATOR_EVENTS", "QUORVEL_EMULATOR_SECRET",
                         "QUORVEL_EMULATOR_DELAY_MS", "QUORVEL_EMULATOR_LATENCY", "QUORVEL_EMULATOR_FAULTS"):
            self.environment.pop(variable, None)
        self.environment["QT_LOGGING_RULES"] = "quorvel.debug=false"
        self.environment["QUORVEL_EMULATOR_NAMESPACE"] = namespace or "console-" + uuid.uuid4().hex

    def __enter__(self):
        return self

    def __exit__(self, *error):
        if self.driver:
            self.driver.quit()
        for child in reversed(self.children):
            child.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start_redis(self, tcp=False):
        """On a unix socket in the lab's folder; with tcp, on a free loopback port instead, so
        that a picture shows no folder of this machine."""
        server = find_program("QUORVEL_REDIS_SERVER", "redis-server")
        for attempt in range(8):
            if tcp:
                port = free_port()
                listen = ["--port", str(port), "--bind", "127.0.0.1"]
                url = f"redis://127.0.0.1:{port}"
            else:
                path = os.path.join(self.folder, "redis.sock")
                listen = ["--port", "0", "--unixsocket", path]
                url = "unix://" + path
            redis = Child([server, *listen, "--dir", self.folder, "--save", "", "--appendonly", "no"],
                          self.environment, "redis-server")
            self.children.append(redis)
            try:
                redis.wait_for("(?i)ready to accept connections")
                self.environment["QUORVEL_EMULATOR_SERVICE"] = url
                return
            except AssertionError:
                if not tcp or attempt == 7:
                    raise  # a port taken meanwhile is worth another try; nothing else is

    def start_console(self, *arguments):
        console = Child([self.command, "console", "--listen", "127.0.0.1:0", *arguments], self.environment,
                        "the console")
        self.children.append(console)
        self.url = re.search(r"(http://\S+/)", console.wait_for(r"^quorvel-emulator console: http://")).group(1)
        return self.url

    def status(self):
        """The object of quorvel-emulator status --json."""
        run = subprocess.run([self.command, "status", "--json"], env=self.environment, capture_output=True,
                             text=True, timeout=30, check=True)
        return json.loads(run.stdout)

    def events(self):
        """Every event that the stream holds now, as quorvel-emulator events prints them."""
        run = subprocess.run([self.command, "events"], env=self.environment, capture_output=True, text=True,
                             timeout=30, check=True)
        return [json.loads(line) for line in run.stdout.splitlines()]

    def chat(self, user):
        chat = Child([self.chat_program, "--downloads", self.folder], self.environment, user + "'s chat")
        self.children.append(chat)
        chat.write("login " + user)
        chat.wait_for(r"^Login ok")
        return chat

    def browser(self, width=1280, height=800):
        chromium, driver_program = browser_programs()
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--user-data-dir=" + tempfile.mkdtemp(dir=self.folder, prefix="profile-"),
                         f"--window-size={width},{height}"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
        self.driver = webdriver.Chrome(service=Service(executable_path=driver_program), options=options)
        # The page's own area at exactly that size, whatever the window adds around it.
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        return self.driver
