#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal (under Wine: a real console), types a password when the
"Password: " prompt shows and prints what the terminal showed, without the console's escape
sequences. Exit status: the program's.

    console-logon.py PASSWORD PROGRAM ARGS...
"""
import os
import select
import signal
import sys
import time

from pty_console import spawn, visible

password, argv = sys.argv[1].encode(), sys.argv[2:]
pid, fd = spawn(argv)


shown = b""
typed = False
deadline = time.time() + 60
while time.time() < deadline:
    ready, _, _ = select.select([fd], [], [], 0.2)
    if ready:
        try:
            data = os.read(fd, 4096)
        except OSError:
            break
        if not data:
            break
        shown += data
    if not typed and b"Password:" in visible(shown):
        time.sleep(0.5)  # the console switches echo off before it reads
        os.write(fd, password + b"\r")  # Enter
        typed = True
else:
    os.kill(pid, signal.SIGKILL)  # stuck: what it showed so far tells why
_, status = os.waitpid(pid, 0)
sys.stdout.write(visible(shown).decode("utf-8", "replace"))
sys.exit(os.waitstatus_to_exitcode(status) if typed else 3)
