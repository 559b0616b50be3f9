"""What console-logon.py and console-serve.py share: a program on a pseudo-terminal (under Wine a
real console) and the text it shows."""
import os
import pty
import re


def spawn(argv):
    """Starts ARGV on a new pseudo-terminal; returns its pid and the terminal's file descriptor."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    return pid, fd


def visible(raw):
    """The text without escape sequences; Wine's console moves the cursor instead of writing blanks."""
    raw = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or b"1"), raw)
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", raw)
