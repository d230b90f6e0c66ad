"""The sysop's terminal end to end: a program on the PC model runs under a
pseudo-terminal; what it draws is read back through a terminal emulator
(pyte) and keys are typed as an xterm sends them."""
import re
import unittest

from harness import COLS, PCDEMO, ROWS, Terminal, clean_env


class DemoSession(Terminal):
    """The demo on an xterm pty; the shell reports the exit code and the
    terminal's modes after the run."""

    def __init__(self):
        super().__init__(["/bin/sh", "-c", '"$0"; echo EXIT=$?; stty -a', PCDEMO], clean_env(TERM="xterm"))

    def wait_for(self, predicate, what):
        self.screen.wait_until(predicate, what)

    def text(self):
        return self.screen.text()

    def type_key(self, seq, expect):
        self.keys(seq)
        self.wait_for(lambda: expect in self.text(), repr(expect))

    def end(self):
        """The exit code, every byte before the shell's report, the modes."""
        self.finish()
        raw = self.screen.raw
        m = re.search(rb"EXIT=(\d+)", raw)
        assert m, raw[-500:]
        return int(m.group(1)), raw[:m.start()], raw[m.end():].decode(errors="replace")


class SysopTerminalTest(unittest.TestCase):
    def test_screen_keys_and_restore(self):
        s = DemoSession()
        self.addCleanup(s.kill)
        s.wait_for(lambda: "Press keys; Esc ends." in s.text(), "the demo's screen")
        screen = s.screen.screen
        d = screen.display
        buf = screen.buffer

        # Box drawing and symbols as their glyphs.
        self.assertTrue(d[0].startswith("╔" + "═" * 28 + "╗"), d[0])
        self.assertTrue(d[1].startswith("║ Zelkoran PC demo"), d[1])
        self.assertTrue(d[2].startswith("╚"), d[2])
        self.assertTrue(d[5].startswith("☺☻♥♦♣♠←⌂░▒▓█ß¢"), d[5])

        # Colours: yellow on blue (bright shows as bold), light red, blue on grey.
        self.assertEqual((buf[0][0].fg, buf[0][0].bg, buf[0][0].bold), ("brown", "blue", True))
        self.assertEqual((buf[4][0].data, buf[4][0].fg, buf[4][0].bold), ("R", "red", True))
        self.assertEqual((buf[4][4].data, buf[4][4].fg), ("G", "green"))
        self.assertEqual((buf[4][10].data, buf[4][10].fg, buf[4][10].bg, buf[4][10].bold),
                         ("B", "blue", "white", False))

        # The cursor sits at the console's cursor: top left of the key window.
        self.assertEqual((screen.cursor.y, screen.cursor.x), (9, 0))
        self.assertFalse(screen.cursor.hidden)

        # Keys typed as xterm sends them arrive as the PC's key words.
        for seq, shown in [(b"\x1bOP", "KEY 3B00"),        # F1
                           (b"\x1bx", "KEY 2D00"),         # Alt-X
                           (b"\x1b[A", "KEY 4800"),        # Up
                           (b"\x1b[B", "KEY 5000"),        # Down
                           (b"\x1b[D", "KEY 4B00"),        # Left
                           (b"\x1b[C", "KEY 4D00"),        # Right
                           (b"\x1b[1;2P", "KEY 5400"),     # Shift-F1
                           (b"\x1b[21;5~", "KEY 6700"),    # Ctrl-F10
                           (b"a", "CHR 61"),
                           ("é".encode(), "CHR 82"),
                           (b"\x03", "CHR 03")]:           # Ctrl-C is a key, not a signal
            s.type_key(seq, shown)
        self.assertNotIn("CHR 1B", s.text(), "no sequence was half-typed")
        self.assertEqual(screen.cursor.x, 0)

        # Cursor shape: start line bit 5 hides it.
        s.keys(b"h")
        s.wait_for(lambda: screen.cursor.hidden, "hidden cursor")
        s.keys(b"v")
        s.wait_for(lambda: not screen.cursor.hidden, "shown cursor")

        # The console bell reaches the terminal as BEL.
        before = len(s.screen.raw)
        s.type_key(b"b", "CHR 62")
        s.wait_for(lambda: b"\x07" in s.screen.raw[before:], "BEL")

        # A smaller terminal: a view that keeps the cursor's line in sight,
        # above a notice of the two sizes.
        s.resize(20, 40)
        s.wait_for(lambda: screen.display[19].startswith(" The terminal is 40x20, the PC's screen"),
                   "notice after resize")
        s.wait_for(lambda: "CHR 62" in s.text(), "the cursor's line in the view")
        self.assertEqual(screen.cursor.y, [r.rstrip() for r in screen.display].index("CHR 62") + 1)
        s.resize(ROWS, COLS)
        s.wait_for(lambda: "CHR 62" in s.text(), "redraw at full size")

        # A lone Esc ends the run, and the terminal is given back.
        s.keys(b"\x1b")
        code, tail, modes = s.end()
        self.assertEqual(code, 0)
        self.assertIn(" icanon", modes)
        self.assertIn(" echo ", modes)
        self.assertNotIn("-icanon", modes)
        leave = tail.rfind(b"\x1b[?1049l")
        self.assertGreater(leave, tail.rfind(b"Bye"), "left the alternate screen after the last frame")
        self.assertGreater(tail.find(b"Bye"), 0)

    def finish(self, s):
        code, tail, modes = s.end()
        self.assertIn(" icanon", modes)
        self.assertNotIn("-echo ", modes)
        return code, tail

    def test_runtime_error_is_shown_after_the_terminal_is_back(self):
        s = DemoSession()
        self.addCleanup(s.kill)
        s.wait_for(lambda: "Press keys" in s.text(), "the demo's screen")
        s.keys(b"r")
        code, tail = self.finish(s)
        self.assertEqual(code, 2)
        leave = tail.rfind(b"\x1b[?1049l")
        self.assertGreater(leave, 0)
        self.assertIn(b"Runtime error 2", tail[leave:])  # on the main screen, not lost with the other

    def test_terminal_is_restored_when_the_process_aborts(self):
        s = DemoSession()
        self.addCleanup(s.kill)
        s.wait_for(lambda: "Press keys" in s.text(), "the demo's screen")
        s.keys(b"z")
        code, tail = self.finish(s)
        self.assertEqual(code, 128 + 6)  # SIGABRT
        self.assertIn(b"\x1b[?1049l", tail)


if __name__ == "__main__":
    unittest.main(verbosity=2)
