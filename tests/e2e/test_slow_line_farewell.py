"""The whole farewell reaches a slow line: at 1200 bps, paced as a modem
would, a twenty-line farewell file and the closing lines after it take
longer than the 100 ticks a closing drain used to wait in all (about 9 s
against 5.5 s), yet the caller gets every line before the door hangs up."""
import unittest

from harness import pager_bbs, start

FAREWELL = ["Line %02d of the farewell, sent at modem speed." % n for n in range(1, 21)]


class SlowLineFarewell(unittest.TestCase):
    def test_full_farewell_at_1200_bps(self):
        bbs = pager_bbs(self, BaudRate=1200)
        bbs.write("zelkoran.end", "".join(line + "\r\n" for line in FAREWELL).encode())
        door, caller = start(self, bbs, env={"ZELKORAN_COM1": "tcp-listen:127.0.0.1:0,telnet,pace"})
        caller.screen.wait(r"Reason to page sysop: \[", timeout=60)
        caller.type("slow\r")
        door.screen.wait(r"Yelling for the sysop \[", timeout=60)
        door.keys(" ")
        caller.screen.wait(r"is here to chat with you!", timeout=60)
        caller.type("\x1b")
        # About 1,100 bytes at 120 a second after Esc.
        caller.screen.wait(r"Thanks for calling!", timeout=120)
        caller.wait_closed(60)
        self.assertEqual(door.finish(), 0)
        with caller.screen.cv:
            raw = caller.screen.raw.decode("latin-1")
        at = [raw.find(line) for line in FAREWELL]
        self.assertNotIn(-1, at, raw[-800:])
        self.assertEqual(at, sorted(at))
        self.assertGreater(raw.find("Thanks for calling!"), at[-1])


if __name__ == "__main__":
    unittest.main()
