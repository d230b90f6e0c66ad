"""The pager end to end, as processes: the door on a pty (the sysop's
terminal) with a telnet caller on its tcp-listen line. A page that the
sysop answers with the space bar, a chat in both directions in the two
sides' colours, the user editor from the sysop's menu, Esc, the farewell,
and the records the door hands back; direct-chat mode's exit code."""
import os
import time
import unittest

from harness import pager_bbs, start

PASSWORD = "Sesame42"
BLACK = {"default", "black"}  # a terminal's own background or black set outright


def fg(colours):
    """The foregrounds and boldness among the characters' colours."""
    return {(c[0], c[2]) for c in colours}


class PagerChat(unittest.TestCase):
    def setUp(self):
        self.bbs = pager_bbs(self)

    def test_answered_page_chat_editor_and_farewell(self):
        bbs = self.bbs
        sxdoor = bbs.read("SXDOOR.1")
        bbs.write("zelkoran.end", b"@X0EFarewell, and mind the fog.\r\n")
        door, caller = start(self, self.bbs, ["1", "", "", "1", PASSWORD])
        # The editor's password is not left on the visible command line.
        self.assertNotIn(PASSWORD.encode(), door.cmdline())

        caller.screen.wait(r"Reason to page sysop: \[")
        caller.type("the modem hums\r")
        caller.screen.wait(r"Yelling for the sysop \[")
        door.screen.wait(r"Yelling for the sysop \[")
        door.keys(" ")
        caller.screen.wait(r"Marta Vell is here to chat with you!")
        self.assertEqual(bbs.show("NODE.1")["Activity"], 17)

        door.keys("hello caller")
        caller.screen.wait(r"hello caller")
        caller.type(" hi sysop")
        door.screen.wait(r"hello caller hi sysop")
        caller.screen.wait(r"hello caller hi sysop")
        # The sysop's keys in green (@X02), the caller's in magenta (@X05),
        # on black, on both screens.
        for screen in (caller.screen, door.screen):
            self.assertEqual(fg(screen.colours("hello")), {("green", False)}, screen.text())
            self.assertEqual(fg(screen.colours("sysop")), {("magenta", False)}, screen.text())
            self.assertLessEqual({c[1] for c in screen.colours("hello caller hi sysop")}, BLACK)

        # The caller's Ctrl-A does nothing: no menu, the key is dropped.
        caller.type("\x01u")
        caller.screen.wait(r"hi sysopu")
        self.assertNotIn("Enter Password", caller.screen.text())

        # The sysop's menu: the user editor behind its password; what the
        # caller types meanwhile reaches the chat afterwards.
        door.keys("\x01u")
        door.screen.wait(r"Enter Password to usereditor >:")
        caller.type("waiting")
        time.sleep(0.3)
        door.keys(PASSWORD.lower() + "\r")
        door.screen.wait(r"Enter option to change \(1-8\) >:")
        door.keys("2\r")
        door.screen.wait(r"Enter new location >:")
        door.keys("Lakeside\r")
        caller.screen.wait(r"Lakeside\s*\n.*waiting")

        door.keys("\x1b")
        caller.screen.wait(r"Farewell, and mind the fog\.")
        caller.screen.wait(r"Thanks for calling!")
        self.assertEqual(fg(caller.screen.colours("Farewell")), {("brown", True)})  # @X0E: yellow, bright brown
        caller.wait_closed()
        self.assertEqual(door.finish(), 0)

        edit = bbs.show("dooredit.1")
        self.assertEqual((edit["PagedSysop"], edit["ChattedWithSysop"], edit["PageActive"]), (1, 1, 0))
        self.assertEqual(edit["UserLocation"], "Lakeside")
        self.assertEqual(bbs.show("NODE.1")["Activity"], 17)
        self.assertEqual(len(bbs.read("Zelkoran.Dat")), 410)
        self.assertEqual(bbs.read("SXDOOR.1"), sxdoor)  # the normal end leaves it as the BBS wrote it

    def test_editor_password_from_the_environment(self):
        door, caller = start(self, self.bbs, ["1", "1", "", "1"], env={"ZELKORAN_EDITOR_PASSWORD": PASSWORD})
        caller.screen.wait(r"Marta Vell is here to chat with you!")
        door.keys("\x01u")
        door.screen.wait(r"Enter Password to usereditor >:")
        door.keys("guess\r")
        door.screen.wait(r"Wrong Password Entered!")
        door.keys("\x01u")
        door.screen.wait(r"Enter Password to usereditor >: \*+\s*\n(.*\n)*.*Enter Password to usereditor >:")
        door.keys(PASSWORD + "\r")
        door.screen.wait(r"Enter option to change \(1-8\) >:")
        door.keys("\r\x1b")
        caller.wait_closed()
        self.assertEqual(door.finish(), 100)

    def test_direct_chat_mode_ends_with_exit_code_100(self):
        door, caller = start(self, self.bbs, ["1", "1"])
        caller.screen.wait(r"Marta Vell is here to chat with you!")
        caller.type("bye\x1b")
        caller.screen.wait(r"We will meet again Oskar Brand")
        caller.wait_closed()
        self.assertEqual(door.finish(), 100)
        edit = self.bbs.show("dooredit.1")
        self.assertEqual(edit["ChattedWithSysop"], 1)
        self.assertEqual(edit["PagedSysop"], 0)


if __name__ == "__main__":
    unittest.main()
