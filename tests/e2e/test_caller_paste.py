"""A 2,500-character paste into the chat, end to end through the door on a
socket, comes back whole and in order: the line holds what the port cannot
take yet, RTS telling it when. The paste is two and a half times what the
port's receive ring holds, so the line is held back again and again."""
import re
import time
import unittest

from harness import pager_bbs, start

SGR = re.compile(rb"\x1b\[[0-9;]*m")


def typed_text(raw):
    """What a terminal shows of the chat's echo, its lines joined: colour
    codes dropped, backspace taking back a character, CR LF starting a line."""
    lines = [bytearray()]
    for b in SGR.sub(b"", raw):
        if b == 8:
            if lines[-1]:
                lines[-1].pop()
        elif b == 10:
            lines.append(bytearray())
        elif b != 13:
            lines[-1].append(b)
    return b"".join(bytes(line) for line in lines)


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.2)


class Paste(unittest.TestCase):
    def setUp(self):
        self.bbs = pager_bbs(self)

    def test_paste_of_two_and_a_half_thousand_characters_reaches_the_chat_whole(self):
        door, caller = start(self, self.bbs, ["1", "1"])  # direct chat
        caller.screen.wait(r"Marta Vell is here to chat with you!")
        words = ["w%04d" % i for i in range(417)]
        paste = " ".join(words)[:2500]
        self.assertEqual(len(paste), 2500)
        with caller.screen.cv:
            echo_from = len(caller.screen.raw)
        caller.type(paste)

        def echoed():
            with caller.screen.cv:
                return typed_text(caller.screen.raw[echo_from:])

        # The chat takes a key every 10 ms: a paste this long needs about
        # 25 seconds.
        wait_for(lambda: len(echoed()) >= len(paste), 150, "the whole paste in the echo")
        self.assertEqual(echoed(), paste.encode())
        caller.type("\x1b")
        caller.screen.wait(r"We will meet again Oskar Brand")
        caller.wait_closed()
        self.assertEqual(door.finish(), 100)


if __name__ == "__main__":
    unittest.main()
