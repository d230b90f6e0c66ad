"""The sysop's terminal of any size, end to end: the door on a pty with a
telnet caller. A 24-row terminal gets a 24-row PC screen, so the chat's
current line, at the bottom, is in sight; a terminal smaller than the
screen gets a notice and a view that keeps the cursor in sight."""
import unittest

from harness import pager_bbs, start


class TerminalSize(unittest.TestCase):
    def chat_to_the_bottom(self, rows, cols):
        """A direct chat filled past its last row; the door and the caller."""
        door, caller = start(self, pager_bbs(self), ["1", "1"], rows=rows, cols=cols)
        caller.screen.wait(r"Marta Vell is here to chat with you!")
        caller.type("".join("caller line %02d\r" % i for i in range(30)))
        door.screen.wait(r"caller line 29")
        door.keys("the line being typed")
        return door, caller

    def test_a_24_row_terminal_shows_the_line_being_typed(self):
        door, _ = self.chat_to_the_bottom(24, 80)
        door.screen.wait(r"the line being typed")
        rows = door.screen.rows()
        self.assertEqual(rows[23], "the line being typed", rows)
        self.assertEqual(rows[22], "caller line 29")
        self.assertTrue(rows[0].startswith("Oskar Brand"), rows[:2])  # the status line
        self.assertEqual(door.screen.screen.cursor.y, 23)
        door.keys("\x1b")
        self.assertEqual(door.finish(), 100)

    def test_a_small_terminal_follows_the_cursor(self):
        door, _ = self.chat_to_the_bottom(20, 60)
        door.screen.wait(r"the line being typed")
        rows = door.screen.rows()
        self.assertTrue(rows[19].startswith(" The terminal is 60x20, the PC's screen 80x25"), rows[19])
        at = rows.index("the line being typed")
        self.assertEqual(door.screen.screen.cursor.y, at)
        self.assertEqual(door.screen.screen.cursor.x, len("the line being typed"))
        self.assertEqual(rows[at - 1], "caller line 29")

        # A line past the 60th column moves the view right, keeping the cursor in sight.
        door.keys(" " + "z" * 45)
        door.screen.wait(r"(?m)z{45}$")
        self.assertLess(door.screen.screen.cursor.x, 60)
        self.assertTrue(door.screen.rows()[at].endswith("z" * 45))
        door.keys("\x1b")
        self.assertEqual(door.finish(), 100)


if __name__ == "__main__":
    unittest.main()
