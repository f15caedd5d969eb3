#!/usr/bin/env python3
"""Types into an interactive shell on a pseudo-terminal, as a person at a
terminal would, and ends when the shell does.

    type_in_shell.py KEYS -- SHELL [ARGS...]

KEYS is sent in pieces, split at each '|': after each piece the shell gets
time to answer (it goes quiet) before the next one. Python escapes such as
\\t (Tab), \\x01 (Ctrl-A) and \\r (Enter) are understood. What the terminal
showed is written to standard output; the exit status is the shell's.
"""
import codecs
import os
import pty
import select
import sys
import time

QUIET = 0.7    # seconds of silence that count as the shell having answered
LIMIT = 20.0   # seconds one piece may take at most


def drain(fd, quiet, limit, sink):
    """Reads until the terminal is quiet for `quiet` seconds; False at its end."""
    start = time.monotonic()
    while time.monotonic() - start < limit:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return True
        try:
            data = os.read(fd, 4096)
        except OSError:
            return False
        if not data:
            return False
        sink.extend(data)
    return True


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit(__doc__)
    pieces = codecs.decode(sys.argv[1], "unicode_escape").split("|")
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(sys.argv[3], sys.argv[3:])
    shown = bytearray()
    alive = drain(fd, QUIET * 2, LIMIT, shown)   # the shell starts and prompts
    for piece in pieces:
        if not alive:
            break
        os.write(fd, piece.encode())
        alive = drain(fd, QUIET, LIMIT, shown)
    deadline = time.monotonic() + LIMIT
    while alive and time.monotonic() < deadline:
        alive = drain(fd, QUIET, LIMIT, shown)
    sys.stdout.write(shown.decode(errors="replace"))
    if alive:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        print("\ntype_in_shell: the shell did not end", file=sys.stderr)
        return 1
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
