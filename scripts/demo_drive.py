#!/usr/bin/env python3
"""The demo without a person: runs the door on a pseudo-terminal as the
sysop's screen, connects a telnet caller to its line, and plays both parts
of a page and a chat. Prints what each side saw at the end and exits with
the door's exit code.

    demo_drive.py DOOR WORKDIR [ARG ...]

The environment (SYSTEM, ZELKORAN_DRIVE_C, ZELKORAN_AUDIO) is passed on;
DEMO_LINE is the door's line for the caller.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import Caller, Door  # noqa: E402

# The door's line for the caller, as demo.sh gives it (a free port).
LINE = os.environ.get("DEMO_LINE", "tcp-listen:127.0.0.1:0,telnet,utf8")


class Place:
    """Where the door runs: its current directory."""

    def __init__(self, path):
        self.dir = path

    def path(self, name):
        return os.path.join(self.dir, name)


def say(text):
    print("demo: " + text, flush=True)


def frame(title, screen):
    lines = screen.text().split("\n")
    while lines and not lines[-1]:
        lines.pop()
    # The screen's 80 columns as they are, between two rules of as many.
    print(("-- %s " % title).ljust(80, "-"))
    for line in lines:
        print(line.rstrip()[:80])
    print("-" * 80)


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    harness.DOOR = sys.argv[1]
    env = {k: os.environ[k] for k in ("SYSTEM", "ZELKORAN_DRIVE_C", "ZELKORAN_AUDIO") if k in os.environ}
    door = Door(Place(sys.argv[2]), sys.argv[3:], env=env, com1=LINE)
    try:
        caller = Caller(door.port())
        say("the caller is on line and pages the sysop")
        caller.screen.wait(r"Reason to page sysop: \[")
        caller.type("Is the upload area down?\r")
        caller.screen.wait(r"Yelling for the sysop \[")
        say("the PC plays the tune while the bar fills")
        say("the sysop answers with the space bar")
        # The bar: a block in UTF-8, a byte a UTF-8 screen cannot show without it.
        caller.screen.wait("Yelling for the sysop \\[[\u2588\ufffd]{5}")
        at = caller.screen.find("Yelling for the sysop [")
        say("the caller's screen: " + caller.screen.rows()[at[0]].strip())
        time.sleep(3)
        door.keys(" ")
        caller.screen.wait(r"the sysop is at the keys")
        say("the chat: the sysop types in green, the caller in magenta")
        door.keys("Hi Oskar, Marta here. What's up?\r")
        caller.screen.wait(r"What's up\?")
        caller.type("The upload area says it is full.\r")
        door.screen.wait(r"it is full\.")
        door.keys("Let me look.\r\x02" "0")
        caller.screen.wait(r"Peace brother!")
        say("the sysop's menu: Ctrl-A H shows the help file")
        door.keys("\r\x01h")
        door.screen.wait(r"Function keys, at any time")
        caller.type("Thanks, bye!")
        door.screen.wait(r"Thanks, bye!")
        say("the sysop ends the chat with Esc")
        door.keys("\x1b")
        caller.screen.wait(r"Chat over\.")
        caller.wait_closed()
        code = door.finish()
    except AssertionError as e:
        say("the run went wrong: %s" % e)
        door.kill()
        return 1
    frame("the caller's screen", caller.screen)
    frame("the sysop's screen", door.screen)
    return code


if __name__ == "__main__":
    sys.exit(main())
