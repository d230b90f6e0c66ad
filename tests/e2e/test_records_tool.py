"""The records tool: show, new and set, and its refusals of bad input."""
import json
import os
import random
import subprocess
import tempfile
import unittest

from harness import REC, TUNE, rec_run as rec

class RecordsTool(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_new_and_show_every_kind(self):
        d = self.path("SXDOOR.1")
        r = rec("new", "door", d, "UserName=Zoë Quill", "SecondsLeft=-5", "UploadBytes=2147483647",
                "PagedSysop=1", "GraphicsText=ANS")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(d), 1453)
        shown = json.loads(rec("show", d).stdout)
        self.assertEqual(shown["record"], "door")
        self.assertEqual(shown["UserName"], "Zoë Quill")
        self.assertEqual(shown["SecondsLeft"], -5)
        self.assertEqual(shown["UploadBytes"], 2147483647.0)
        self.assertEqual(shown["PagedSysop"], 1)
        self.assertEqual(shown["LocalMode"], 0)
        data = open(d, "rb").read()
        self.assertEqual(data[0], 9)  # length byte; "ë" is one byte of code page 437
        self.assertEqual(data[368:372], (-5).to_bytes(4, "little", signed=True))

        c = self.path("CONFIG.1")
        self.assertEqual(rec("new", "config", c, "SysopName=Ada", "SysopMacros[19]=bye ▒", "NodeCount=4").returncode, 0)
        shown = json.loads(rec("show", c).stdout)
        self.assertEqual(shown["record"], "config")
        self.assertEqual(shown["SysopMacros"][19], "bye ▒")
        self.assertEqual(len(shown["SysopMacros"]), 20)
        self.assertEqual(open(c, "rb").read()[2313 + 66 * 19], 5)

        n = self.path("NODE.1")
        self.assertEqual(rec("new", "node", n, "Activity=33", "ActivityText=ZELKORAN v1.0").returncode, 0)
        shown = json.loads(rec("show", n).stdout)
        self.assertEqual((shown["record"], shown["Activity"], shown["ActivityText"]), ("node", 33, "ZELKORAN v1.0"))

    def test_show_masks_the_password_unless_revealed(self):
        d = self.path("SXDOOR.3")
        self.assertEqual(rec("new", "door", d, "UserPassword=LANTERN").returncode, 0)
        self.assertEqual(json.loads(rec("show", d).stdout)["UserPassword"], "********")
        self.assertNotIn("LANTERN", rec("show", d).stdout)
        self.assertEqual(json.loads(rec("show", "--reveal", d).stdout)["UserPassword"], "LANTERN")
        e = self.path("SXDOOR.4")
        self.assertEqual(rec("new", "door", e).returncode, 0)
        self.assertEqual(json.loads(rec("show", e).stdout)["UserPassword"], "")

    def test_set_keeps_every_other_byte(self):
        d = self.path("SXDOOR.2")
        original = bytes(random.Random(7).randrange(256) for _ in range(1453))
        open(d, "wb").write(original)
        r = rec("set", d, "SecondsLeft=600", "PageActive=0")
        self.assertEqual(r.returncode, 0, r.stderr)
        changed = open(d, "rb").read()
        expected = bytearray(original)
        expected[368:372] = (600).to_bytes(4, "little")
        expected[760] = 0
        self.assertEqual(changed, bytes(expected))

    def test_bad_input_is_refused_and_leaves_the_file(self):
        d = self.path("SXDOOR.3")
        self.assertEqual(rec("new", "door", d, "UserName=Al").returncode, 0)
        before = open(d, "rb").read()
        short = self.path("SHORT")
        open(short, "wb").write(b"\0" * 1452)
        cases = [
            ("set", d, "Nonsense=1"),                       # unknown field
            ("set", d, "SecurityLevel=256"),                # byte out of range
            ("set", d, "SecondsLeft=2147483648"),           # int32 out of range
            ("set", d, "SecondsLeft=12x"),                  # not a number
            ("new", "door", d),                             # exists, no --force
            ("set", d, "UploadBytes=inf"),                  # not finite
            ("set", d, "UserName=" + "x" * 31),             # text too long
            ("set", d, "UserName=€"),                       # not in code page 437
            ("set", d, "SecondsLeft=1", "SysopMacros[0]=x"),  # second field wrong: nothing written
            ("set", d, "UserName"),                         # no value
            ("set", d),                                     # nothing to set
            ("set", short, "SecondsLeft=1"),                # wrong file size
            ("show", short),
            ("show", self.path("missing")),                 # missing file
            ("set", self.path("missing"), "SecondsLeft=1"),
            ("new", "sxdoor", self.path("x")),              # unknown kind
            ("new", "config", self.path("x"), "SysopMacros[20]=a"),  # index out of range
            ("new", "config", self.path("x"), "SysopMacros=a"),      # array without index
            ("bogus",),
        ]
        for args in cases:
            with self.subTest(args=args):
                r = rec(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, "")
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
                self.assertTrue(r.stderr.startswith("zelkoran-rec: "))
        self.assertEqual(open(d, "rb").read(), before)
        self.assertEqual(open(short, "rb").read(), b"\0" * 1452)
        self.assertFalse(os.path.exists(self.path("x")))
        self.assertEqual(sorted(os.listdir(self.dir)), ["SHORT", "SXDOOR.3"])

    def test_new_overwrites_only_with_force(self):
        d = self.path("SXDOOR.5")
        self.assertEqual(rec("new", "door", d, "UserName=Al").returncode, 0)
        r = rec("new", "door", d, "UserName=Bo")
        self.assertEqual(r.returncode, 2)
        self.assertIn("--force", r.stderr)
        self.assertEqual(json.loads(rec("show", d).stdout)["UserName"], "Al")
        self.assertEqual(rec("new", "--force", "door", d, "UserName=Bo").returncode, 0)
        self.assertEqual(json.loads(rec("show", d).stdout)["UserName"], "Bo")

    def test_a_value_that_is_no_number_is_called_so(self):
        d = self.path("SXDOOR.6")
        self.assertEqual(rec("new", "door", d).returncode, 0)
        for field in ("SecurityLevel", "SecondsLeft", "UploadBytes"):
            with self.subTest(field=field):
                r = rec("set", d, field + "=abc")
                self.assertEqual(r.returncode, 2)
                self.assertIn("is not a number", r.stderr)
                self.assertNotIn("range", r.stderr)
        self.assertIn("out of range", rec("set", d, "SecurityLevel=300").stderr)

    def test_help_answers_on_stdout_and_writes_nothing(self):
        for tool in (REC, TUNE):
            with self.subTest(tool=os.path.basename(tool)):
                r = subprocess.run([tool, "--help"], capture_output=True, text=True, timeout=30, cwd=self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith("usage: "))
                self.assertEqual(r.stderr, "")
        self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    unittest.main()
