# SPDX-FileCopyrightText: 2026 The Quorvel developers
# SPDX-License-Identifier: BSD-3-Clause

"""A host of the emulator's libtim that logs in with an identifier given in
hex, whatever its bytes, as a C host may: it prints "Login ok" (or "Login
failed CODE") and keeps its session until its standard input closes.

    raw_login.py LIBTIM HEX_IDENTIFIER"""

import ctypes
import os
import subprocess
import sys
import threading

SUCCESS = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
ERROR = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_char_p, ctypes.c_void_p)


class CompletionCallbacks(ctypes.Structure):
    _fields_ = [("success", SUCCESS), ("error", ERROR), ("userData", ctypes.c_void_p)]


class UserInfo(ctypes.Structure):
    _fields_ = [("accountType", ctypes.c_char_p), ("appIdAt3rd", ctypes.c_char_p), ("identifier", ctypes.c_char_p)]


def with_sanitizer_runtime(library):
    """A libtim built with AddressSanitizer (clang's, as the sanitizer stage builds it) needs its
    runtime loaded before anything else: the host starts again with it preloaded."""
    if os.environ.get("QUORVEL_ASAN_PRELOADED") or "__asan_init" not in subprocess.run(
            ["nm", "-D", "--undefined-only", library], capture_output=True, text=True, check=True).stdout:
        return
    runtime = subprocess.run(["clang-14", "-print-file-name=libclang_rt.asan-x86_64.so"], capture_output=True,
                             text=True, check=True).stdout.strip()
    # Python's own allocations outlive it on purpose: no leak report for them.
    environment = dict(os.environ, LD_PRELOAD=runtime, QUORVEL_ASAN_PRELOADED="1",
                       ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    os.execve(sys.executable, [sys.executable, *sys.argv], environment)


def main(library, identifier_hex):
    with_sanitizer_runtime(library)
    tim = ctypes.CDLL(library)
    done = threading.Event()
    outcome = []
    on_success = SUCCESS(lambda data: (outcome.append("Login ok"), done.set()))
    on_error = ERROR(lambda code, text, data: (outcome.append(f"Login failed {code}"), done.set()))
    completion = CompletionCallbacks(on_success, on_error, None)
    user = UserInfo(b"0", b"1400", bytes.fromhex(identifier_hex))
    tim.TIMInit()
    tim.TIMLogin(1400, ctypes.byref(user), b"signature", ctypes.byref(completion))
    if not done.wait(30):
        outcome.append("Login never ended")
    print(outcome[0], flush=True)
    sys.stdin.read()
    tim.TIMUninit()


if __name__ == "__main__":
    main(*sys.argv[1:3])
