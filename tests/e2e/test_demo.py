"""The demo without a terminal, as CI runs it: the script plays the caller
and the sysop, ends with exit code 0, and everything it prints (the
instructions, the two screens' boxes, the records) fits 80 columns; with
DEMO_LINE_OPTIONS=telnet the caller's line sends code page 437 as it is."""
import os
import subprocess
import tempfile
import unittest

from harness import BIN, clean_env

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "demo.sh")


class Demo(unittest.TestCase):
    def test_demo_speaks_within_80_columns(self):
        for options in (None, "telnet"):
            with self.subTest(options=options), tempfile.TemporaryDirectory(prefix="zk-demo-") as work:
                env = clean_env(DEMO_DIR=os.path.join(work, "bbs"), DEMO_BIN=BIN, DEMO_AUTO="1",
                                ZELKORAN_AUDIO="wav:" + os.path.join(work, "alert.wav"))
                if options is not None:
                    env["DEMO_LINE_OPTIONS"] = options
                r = subprocess.run(["bash", SCRIPT], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                   text=True, timeout=120)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("demo: the door ended with exit code 0", r.stdout)
                self.assertIn("-- the caller's screen ", r.stdout)
                wide = [l for l in r.stdout.splitlines() if len(l) > 80]
                self.assertEqual(wide, [])


if __name__ == "__main__":
    unittest.main()
