#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal of this terminal's size, shows it here
live (keys typed go to it), and once it has ended prints its last screen,
which the program's own exit takes off the terminal. Exits with the
program's exit code.

    demo_screen.py PROGRAM [ARG ...]
"""
import os
import shutil
import sys

import pexpect
import pyte


class ScreenFeed:
    def __init__(self, stream):
        self.stream = stream

    def write(self, data):
        self.stream.feed(data)

    def flush(self):
        pass


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    cols, rows = shutil.get_terminal_size((80, 25))
    screen = pyte.Screen(cols, rows)
    child = pexpect.spawn(sys.argv[1], sys.argv[2:], env=dict(os.environ), dimensions=(rows, cols))
    child.logfile_read = ScreenFeed(pyte.ByteStream(screen))
    if sys.stdin.isatty():
        child.interact()
    else:
        child.expect(pexpect.EOF, timeout=None)
    child.close()
    lines = [line.rstrip() for line in screen.display]
    while lines and not lines[-1]:
        lines.pop()
    # The screen as it was, between two rules, within the terminal's width.
    width = min(cols, max([len(line) for line in lines] + [20]))
    print("-" * width)
    for line in lines:
        print(line[:width])
    print("-" * width)
    if child.exitstatus is not None:
        return child.exitstatus
    return 128 + (child.signalstatus or 0)


if __name__ == "__main__":
    sys.exit(main())
