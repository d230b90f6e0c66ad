"""The pager's other ends, as processes with a telnet caller: the caller's
time runs out in the chat, the caller hangs up mid-chat (both end inside
the key loop: SXDOOR.<node> written back, dooredit.<node> not written,
exit code 0), and a caller who presses Esc alone at the reason prompt."""
import time
import unittest

from harness import pager_bbs, start


class PagerEnds(unittest.TestCase):
    def start(self, args=("1",), **door_fields):
        self.bbs = pager_bbs(self, **door_fields)
        return start(self, self.bbs, args)

    def test_time_running_out_in_the_chat(self):
        door, caller = self.start(("1", "1"), SecondsLeft=4)
        caller.screen.wait(r"Marta Vell is here to chat with you!")
        caller.type("still here")
        caller.wait_closed(timeout=30)
        self.assertEqual(door.finish(), 0)
        back = self.bbs.show("SXDOOR.1")
        self.assertLessEqual(back["SecondsLeft"], 0)
        self.assertEqual(back["CarrierLost"], 0)
        self.assertFalse(self.bbs.exists("dooredit.1"))
        self.assertNotIn("We will meet again", caller.screen.text())

    def test_caller_hangs_up_mid_chat(self):
        door, caller = self.start(("1", "1"))
        caller.screen.wait(r"Marta Vell is here to chat with you!")
        caller.type("gotta go")
        door.screen.wait(r"gotta go")
        caller.hang_up()
        self.assertEqual(door.finish(), 0)
        back = self.bbs.show("SXDOOR.1")
        self.assertEqual(back["CarrierLost"], 1)
        self.assertGreater(back["SecondsLeft"], 3500)
        self.assertFalse(self.bbs.exists("dooredit.1"))

    def test_esc_alone_at_the_reason_prompt(self):
        door, caller = self.start()
        caller.screen.wait(r"Reason to page sysop: \[")
        caller.type("\x1b")
        time.sleep(1.5)  # longer than the key loop waits for the rest of a sequence
        caller.type("lost\r")
        # The Esc was taken and dropped: the reason is what came after it.
        caller.screen.wait(r"Reason to page sysop: \[lost\s*\n")
        door.screen.wait(r"Yelling for the sysop \[")
        caller.screen.wait(r"Marta Vell doesn't seem to be present", timeout=30)
        caller.wait_closed()
        self.assertEqual(door.finish(), 0)
        edit = self.bbs.show("dooredit.1")
        self.assertEqual((edit["PagedSysop"], edit["PageActive"], edit["ChattedWithSysop"]), (1, 1, 0))


if __name__ == "__main__":
    unittest.main()
