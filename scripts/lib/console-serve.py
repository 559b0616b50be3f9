#!/usr/bin/env python3
"""Runs a server on a pseudo-terminal (under Wine: a real console) and ends it as a user would:
Ctrl+C typed on the console, or the console closed. Writes the address from its "listening on"
line to ADDRESS_FILE, then waits for STOP_FILE to appear, then stops it. Prints what the terminal
showed, without the console's escape sequences.

    console-serve.py ctrl-c|close ADDRESS_FILE STOP_FILE PROGRAM ARGS...

Exit status: the program's; 3 when it did not start, 4 when it did not end within 15 seconds
of the request (it is then killed).
"""
import os
import re
import select
import signal
import sys
import time

from pty_console import spawn, visible

how, address_file, stop_file, argv = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
pid, fd = spawn(argv)


shown = b""
open_fd = True


def read_some(timeout):
    global shown, open_fd
    if not open_fd:
        time.sleep(timeout)
        return
    ready, _, _ = select.select([fd], [], [], timeout)
    if ready:
        try:
            data = os.read(fd, 4096)
        except OSError:
            data = b""
        if data:
            shown += data
        else:
            open_fd = False


def finish(code):
    sys.stdout.write(visible(shown).decode("utf-8", "replace"))
    sys.exit(code)


def ended():
    done, status = os.waitpid(pid, os.WNOHANG)
    return os.waitstatus_to_exitcode(status) if done else None


address = None
deadline = time.time() + 60
while address is None and time.time() < deadline:
    read_some(0.2)
    found = re.search(rb"listening on (https://\S+/)\s", visible(shown))
    if found:
        address = found.group(1).decode()
    code = ended()
    if code is not None:
        finish(3)
if address is None:
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    finish(3)
with open(address_file, "w") as out:
    out.write(address + "\n")

while not os.path.exists(stop_file):
    read_some(0.2)
if how == "ctrl-c":
    os.write(fd, b"\x03")
else:
    os.close(fd)
    open_fd = False
deadline = time.time() + 15
while time.time() < deadline:
    read_some(0.2)
    code = ended()
    if code is not None:
        # What it wrote after the request, when the terminal is still there to show it.
        for _ in range(5):
            read_some(0.1)
        finish(code)
os.kill(pid, signal.SIGKILL)
os.waitpid(pid, 0)
finish(4)
