"""The sysop's terminal end to end: a program on the PC model runs under a
pseudo-terminal; what it draws is read back through a terminal emulator
(pyte) and keys are typed as an xterm sends them."""
import os
import sys
import time
import unittest

import pexpect
import pyte

DEMO = os.path.join(os.environ.get("ZK_BUILD_DIR", "../../build"), "tests", "zk_pcdemo")
ROWS, COLS = 25, 80


class DemoSession:
    def __init__(self, rows=ROWS, cols=COLS):
        env = dict(os.environ, TERM="xterm")
        env.pop("ZELKORAN_CONSOLE", None)
        # The shell reports the exit code and the terminal's modes after the run.
        self.child = pexpect.spawn(
            "/bin/sh", ["-c", f"{DEMO}; echo EXIT=$?; stty -a"],
            env=env, dimensions=(rows, cols), timeout=10)
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""

    def pump(self, seconds=0.05):
        end = time.monotonic() + seconds
        while True:
            try:
                data = self.child.read_nonblocking(65536, timeout=0.02)
                self.raw += data
                self.stream.feed(data)
            except pexpect.TIMEOUT:
                pass
            except pexpect.EOF:
                return False
            if time.monotonic() >= end:
                return True

    def wait_for(self, predicate, what, timeout=5.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if predicate():
                return
            if not self.pump():
                break
        if not predicate():
            raise AssertionError(f"timed out waiting for {what}; screen:\n" + "\n".join(self.screen.display))

    def text(self):
        return "\n".join(self.screen.display)

    def type_key(self, seq, expect):
        self.child.send(seq)
        self.wait_for(lambda: expect in self.text(), repr(expect))


class SysopTerminalTest(unittest.TestCase):
    def test_screen_keys_and_restore(self):
        s = DemoSession()
        s.wait_for(lambda: "Press keys; Esc ends." in s.text(), "the demo's screen")
        d = s.screen.display
        buf = s.screen.buffer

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
        self.assertEqual((s.screen.cursor.y, s.screen.cursor.x), (9, 0))
        self.assertFalse(s.screen.cursor.hidden)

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
        self.assertEqual(s.screen.cursor.x, 0)

        # Cursor shape: start line bit 5 hides it.
        s.child.send(b"h")
        s.wait_for(lambda: s.screen.cursor.hidden, "hidden cursor")
        s.child.send(b"v")
        s.wait_for(lambda: not s.screen.cursor.hidden, "shown cursor")

        # The console bell reaches the terminal as BEL.
        before = len(s.raw)
        s.type_key(b"b", "CHR 62")
        s.pump(0.1)
        self.assertIn(b"\x07", s.raw[before:])

        # A smaller terminal: redrawn, clipped.
        s.child.setwinsize(20, 40)
        s.screen.resize(20, 40)
        s.screen.reset()
        s.wait_for(lambda: s.screen.display[0].startswith("╔═"), "redraw after resize")
        self.assertEqual(len(s.screen.display[0]), 40)
        s.child.setwinsize(ROWS, COLS)
        s.screen.resize(ROWS, COLS)
        s.screen.reset()
        s.wait_for(lambda: "CHR 62" in s.text(), "redraw at full size")

        # A lone Esc ends the run, and the terminal is given back.
        s.child.send(b"\x1b")
        s.child.expect("EXIT=(\\d+)")
        tail = s.raw + s.child.before
        s.raw = tail
        self.assertEqual(s.child.match.group(1), b"0")
        s.child.expect(pexpect.EOF)
        modes = s.child.before.decode(errors="replace")
        self.assertIn(" icanon", modes)
        self.assertIn(" echo ", modes)
        self.assertNotIn("-icanon", modes)
        leave = tail.rfind(b"\x1b[?1049l")
        self.assertGreater(leave, tail.rfind(b"Bye"), "left the alternate screen after the last frame")
        self.assertGreater(tail.find(b"Bye"), 0)

    def finish(self, s):
        s.child.expect("EXIT=(\\d+)")
        tail = s.raw + s.child.before
        code = int(s.child.match.group(1))
        s.child.expect(pexpect.EOF)
        modes = s.child.before.decode(errors="replace")
        self.assertIn(" icanon", modes)
        self.assertNotIn("-echo ", modes)
        return code, tail

    def test_runtime_error_is_shown_after_the_terminal_is_back(self):
        s = DemoSession()
        s.wait_for(lambda: "Press keys" in s.text(), "the demo's screen")
        s.child.send(b"r")
        code, tail = self.finish(s)
        self.assertEqual(code, 2)
        leave = tail.rfind(b"\x1b[?1049l")
        self.assertGreater(leave, 0)
        self.assertIn(b"Runtime error 2", tail[leave:])  # on the main screen, not lost with the other

    def test_terminal_is_restored_when_the_process_aborts(self):
        s = DemoSession()
        s.wait_for(lambda: "Press keys" in s.text(), "the demo's screen")
        s.child.send(b"z")
        code, tail = self.finish(s)
        self.assertEqual(code, 128 + 6)  # SIGABRT
        self.assertIn(b"\x1b[?1049l", tail)


if __name__ == "__main__":
    unittest.main(verbosity=2)
