"""Why a run ended is never lost: every refusal, fatal error and run-time
error reaches standard error in plain text, headless as BBS packages run
doors and on a terminal, where it also stays on the normal screen once the
alternate screen has closed. --help and --version answer on standard
output without opening a screen."""
import glob
import os
import subprocess
import unittest

from harness import DOOR, Bbs, door_env, run_to_end

SQUARE = "\u25a0"  # byte 254 of code page 437
LEAVE = b"\x1b[?1049l"  # the alternate screen closes


def run_headless(args, env, console_none=True):
    """The door with its standard streams on pipes; (code, stdout, stderr)."""
    if console_none:
        env = dict(env, ZELKORAN_CONSOLE="none")
    p = subprocess.run([DOOR, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return p.returncode, p.stdout, p.stderr.decode("utf-8")


def run_on_pty(args, env, errfile):
    """The door on a pty of 25 x 80 with standard error to a file; (code,
    everything the terminal got)."""
    code, term = run_to_end([DOOR, *args], env, 60, errfile)
    return code, term.screen.raw


class DoorMessages(unittest.TestCase):
    def setUp(self):
        self.bbs = Bbs.for_test(self)

    def refusals(self):
        system = {"SYSTEM": self.bbs.dir}
        return [
            ("no parameter", [], system, ["Usage  : DOORNAME <Node Number>"]),
            ("node 0", ["0"], system, [SQUARE + " Invalid Node Number!"]),
            ("SYSTEM empty", ["1"], {"SYSTEM": ""},
             [SQUARE + " You Must have enviroment SYSTEM set to point to your bbs path!",
              SQUARE + " Example: SET SYSTEM=C:\\BBS\\"]),
            ("CONFIG missing", ["3"], system,
             [SQUARE + " File Not Found: " + self.bbs.dir.upper() + "\\CONFIG.3"]),
        ]

    def test_refusals_on_standard_error_headless(self):
        for name, args, env, lines in self.refusals():
            for console_none in (True, False):  # ZELKORAN_CONSOLE=none, or no terminal on standard output
                with self.subTest(name, console_none=console_none):
                    code, out, err = run_headless(args, door_env(None, **env), console_none)
                    self.assertEqual(code, 0)
                    self.assertEqual(err.splitlines(), lines)
                    self.assertEqual(out, b"")

    def test_refusal_stays_on_the_terminal_after_the_screen_closes(self):
        errfile = self.bbs.path("stderr.txt")
        for name, args, env, lines in self.refusals()[1:3]:
            with self.subTest(name):
                code, out = run_on_pty(args, door_env(None, **env), errfile)
                self.assertEqual(code, 0)
                self.assertIn(LEAVE, out)
                after = out[out.rindex(LEAVE) + len(LEAVE):].decode("utf-8")
                self.assertEqual(after.split("\r\n")[:len(lines)], lines)
                with open(errfile, encoding="utf-8") as f:
                    self.assertEqual(f.read().splitlines(), lines)

    def test_run_time_error_names_the_operation_and_the_file(self):
        sxdoor = self.bbs.read("SXDOOR.1")
        self.bbs.write("SXDOOR.1", sxdoor[:1000])
        code, _, err = run_headless(["1"], door_env(self.bbs))
        self.assertNotEqual(code, 0)
        self.assertEqual(err.splitlines(),
                         ["Runtime error 100 reading %s: 1000 of 1453 bytes" % self.bbs.path("SXDOOR.1")])

    def test_port_not_opened_says_what_is_behind_it(self):
        self.bbs.set("SXDOOR.1", LocalMode=0)
        base = door_env(self.bbs)
        cases = [
            ("COM2 unset", "2", {}, "(COM2: ZELKORAN_COM2 is unset, so no UART answers there)"),
            ("COM1 at another address", "1", {"ZELKORAN_COM1": "stdio,base=0x2E8"},
             "(COM1: ZELKORAN_COM1=stdio,base=0x2E8, its UART at 0x2E8 IRQ 4)"),
            ("no such port", "9", {}, "(COM9: no such port;"),
        ]
        for name, com, env, tail in cases:
            with self.subTest(name):
                self.bbs.set("CONFIG.1", ComPort=com)
                code, _, err = run_headless(["1"], dict(base, **env))
                self.assertEqual(code, 0)
                self.assertTrue(err.startswith(SQUARE + " Failed to open port: 8906 " + tail), err)

    def test_no_sound_device_is_said_once(self):
        if glob.glob("/dev/snd/pcmC*p") or os.path.exists("/dev/dsp") or \
                os.path.exists("/run/user/%d/pulse/native" % os.getuid()):
            self.skipTest("this machine has a sound device")
        env = {k: v for k, v in door_env(None).items()
               if k not in ("ZELKORAN_AUDIO", "PULSE_SERVER", "XDG_RUNTIME_DIR")}
        code, _, err = run_headless(["0"], env)
        self.assertEqual(code, 0)
        lines = err.splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].startswith("zelkoran: no sound device found: "), lines)
        self.assertEqual(lines[1], SQUARE + " Invalid Node Number!")

    def test_help_and_version_on_standard_output(self):
        for arg, first in (("--help", "Usage: SYSTEM=/path/to/bbs zelkoran NODE"), ("--version", "Zelkoran v1.0")):
            with self.subTest(arg):
                code, out = run_on_pty([arg], door_env(None), self.bbs.path("stderr.txt"))
                self.assertEqual(code, 0)
                self.assertTrue(out.decode().startswith(first), out)
                self.assertNotIn(b"\x1b", out)  # no screen was opened


if __name__ == "__main__":
    unittest.main()
