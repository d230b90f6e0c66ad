"""The door as a process on a pty: start-up refusals show the error box and
end with exit code 0; a local page with the sysop away ends with the
"doesn't seem to be present" line, writes NODE.<node> and dooredit.<node>
and ends with exit code 0."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import DOOR, Bbs, door_env, rec, run_on_terminal

FRAME = "+" + "-" * 73 + "+"
SQUARE = "\u25a0"  # byte 254 of code page 437


def run_door(args, env_extra):
    """The door on a pty of 25 x 80 without a BBS of its own settings: the
    exit code and the rows the sysop saw at the end."""
    return run_on_terminal([DOOR, *args], door_env(None, **env_extra))


class DoorStartup(unittest.TestCase):
    def setUp(self):
        self.bbs = Bbs.for_test(self, NodeCopyA=7)

    def assert_error_box(self, rows, *message):
        self.assertTrue(rows[0].startswith("Zelkoran v1.0"), rows[:4])
        self.assertEqual(rows[1], FRAME, rows[:4])
        self.assertEqual(rows[2:2 + len(message)], list(message), rows[:5])

    def test_refusals_show_the_error_box(self):
        system = {"SYSTEM": self.bbs.dir}
        upper = self.bbs.dir.upper()
        cases = [
            ("no parameter", [], system, ["Usage  : DOORNAME <Node Number>"]),
            ("node 0", ["0"], system, [SQUARE + " Invalid Node Number!"]),
            ("node abc", ["abc"], system, [SQUARE + " Invalid Node Number!"]),
            ("SYSTEM empty", ["1"], {"SYSTEM": ""},
             [SQUARE + " You Must have enviroment SYSTEM set to point to your bbs path!",
              SQUARE + " Example: SET SYSTEM=C:\\BBS\\"]),
            ("CONFIG missing", ["3"], system, [SQUARE + " File Not Found: " + upper + "\\CONFIG.3"]),
        ]
        before = self.bbs.files()
        for name, args, env, message in cases:
            with self.subTest(name):
                code, rows = run_door(args, env)
                self.assertEqual(code, 0)
                self.assert_error_box(rows, *message)
        self.assertEqual(self.bbs.files(), before)

    def test_missing_door_record_names_the_upper_cased_dos_path(self):
        root = tempfile.mkdtemp(prefix="zk-e2e-")
        self.addCleanup(shutil.rmtree, root, True)
        os.makedirs(os.path.join(root, "bbs", "work"))
        rec("new", "config", os.path.join(root, "bbs", "CONFIG.2"), "WorkDirectory=c:\\bbs\\work")
        code, rows = run_door(["2"], {"SYSTEM": "c:\\bbs", "ZELKORAN_DRIVE_C": root})
        self.assertEqual(code, 0)
        self.assert_error_box(rows, SQUARE + " File Not Found: C:\\BBS\\WORK\\SXDOOR.2")

    def test_local_page_with_sysop_away(self):
        bbs = self.bbs
        bbs.set("SXDOOR.1", SysopAvailable=0, PagedSysop=0, PageActive=0)
        sxdoor = bbs.read("SXDOOR.1")
        code, rows = run_door(["1"], {"SYSTEM": bbs.dir})
        self.assertEqual(code, 0)
        self.assertIn("Marta Vell doesn't seem to be present", rows, "\n".join(rows))
        self.assertTrue(rows[0].startswith("Oskar Brand"), rows[:2])  # the status line

        node = bbs.read("NODE.1")
        self.assertEqual(len(node), 106)
        self.assertEqual(node[71], 33)
        self.assertEqual(node[72:72 + 1 + 13], bytes([13]) + b"ZELKORAN v1.0")

        expected = bytearray(sxdoor)
        expected[736] = 1  # PagedSysop
        expected[760] = 1  # PageActive
        self.assertEqual(bbs.read("dooredit.1"), bytes(expected))
        self.assertEqual(bbs.read("SXDOOR.1"), sxdoor)

    def test_remote_page_reaches_the_caller(self):
        """A remote run: the caller's port on standard input and output."""
        bbs = self.bbs
        bbs.set("CONFIG.1", ComPort=1)
        bbs.set("SXDOOR.1", LocalMode=0, SysopAvailable=0)
        env = door_env(bbs, ZELKORAN_COM1="stdio", ZELKORAN_CONSOLE="none")
        p = subprocess.Popen([DOOR, "1"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            out = p.stdout.read()  # until the door ends; the caller stays on line meanwhile
        finally:
            p.stdin.close()
            code = p.wait(timeout=30)
        self.assertEqual(code, 0)
        self.assertIn(b"\r\nMarta Vell doesn't seem to be present\r\n", out)
        self.assertEqual(bbs.read("NODE.1")[71], 33)
        self.assertEqual(bbs.read("dooredit.1")[736], 1)


if __name__ == "__main__":
    unittest.main()
