"""A pty line against picocom: the port waits for the terminal program,
bytes pass both ways, and quitting picocom drops the carrier."""
import os
import tempfile
import unittest

import pexpect

from harness import Probe


class PtyTest(unittest.TestCase):
    def test_picocom_session(self):
        with tempfile.TemporaryDirectory() as d:
            link = os.path.join(d, "com1")
            probe = Probe("pty:" + link, "--send", "Ready\\r\\n", "--bracket")
            try:
                probe.wait_line("waiting for a terminal program on " + link)
                self.assertTrue(os.path.islink(link))
                term = pexpect.spawn("picocom", ["--quiet", "--nolock", "-b", "38400", link], timeout=10)
                try:
                    term.expect("Ready\r\n")
                    term.send("q")
                    term.expect("<q>")
                    term.sendcontrol("a")
                    term.sendcontrol("x")  # picocom's exit
                    term.expect(pexpect.EOF)
                finally:
                    term.close(force=True)
                self.assertEqual(probe.finish(), 0)
                probe.wait_line(r"^received 1 bytes: 71$")
                probe.wait_line(r"^carrier lost$")
                self.assertFalse(os.path.lexists(link))  # the link goes with the line
            finally:
                probe.kill()


if __name__ == "__main__":
    unittest.main()
