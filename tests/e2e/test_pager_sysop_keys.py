"""The sysop's keys in the pager chat, end to end: the door on a pty with a
telnet caller. An extended key at the sysop's terminal acts as the sysop's
key and types nothing to the caller: PgUp gives five minutes more, Alt-X
hangs up; plain keys are typed as before, and a paste of 1000 characters
reaches the caller whole."""
import re
import unittest

from harness import pager_bbs, start

PGUP = "\x1b[5~"
ALT_X = "\x1bx"


class PagerSysopKeys(unittest.TestCase):
    def test_pgup_and_alt_x_in_the_chat(self):
        bbs = pager_bbs(self)
        door, caller = start(self, bbs, ["1", "1"])  # direct chat
        caller.screen.wait(r"Marta Vell is here to chat with you!")
        door.screen.wait(r"Left: 59 ")

        door.keys("one" + PGUP + "two")
        caller.screen.wait(r"onetwo")
        door.screen.wait(r"Left: 64 ")  # 3600 + 300 seconds, less the few gone
        door.keys(ALT_X)
        self.assertEqual(door.finish(), 0)
        caller.wait_closed()

        # Nothing of either key reached the caller: no "I" of PgUp, no "-" of Alt-X.
        self.assertIn("onetwo", caller.screen.text())
        self.assertNotIn("onetwoI", caller.screen.text())
        self.assertNotIn("-", caller.screen.text().split("onetwo", 1)[1])
        # Hung up inside the key loop: the caller's record with the time added.
        left = bbs.show("SXDOOR.1")["SecondsLeft"]
        self.assertGreater(left, 3600)
        self.assertLessEqual(left, 3900)
        self.assertFalse(bbs.exists("dooredit.1"))

    def test_a_1000_character_paste_reaches_the_caller_whole(self):
        bbs = pager_bbs(self)
        door, caller = start(self, bbs, ["1", "1"])
        caller.screen.wait(r"Marta Vell is here to chat with you!")
        lines = [("line %02d " % i).ljust(49, "xyz"[i % 3]) for i in range(20)]
        paste = "".join(line + "\r" for line in lines)
        self.assertEqual(len(paste), 1000)
        door.keys(paste)
        caller.screen.wait(re.escape(lines[-1]), timeout=60)
        text = re.sub(rb"\x1b\[[0-9;]*m", b"", caller.screen.raw).decode("latin-1")
        shown = text.split("\r\n")
        at = shown.index(lines[0])
        self.assertEqual(shown[at:at + 20], lines)
        door.keys("\x1b")
        self.assertEqual(door.finish(), 100)


if __name__ == "__main__":
    unittest.main()
