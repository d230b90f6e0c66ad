"""Every page heard: a door still waiting for its caller is on the consoles'
list at once; a console that is not attached answers a page with `answer`;
every page, answered or not, is one line of the page log, which
`zelkoran-console pages` lists newest first."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import BIN, TUNE, Bbs, Caller, HeadlessDoor, clean_env

CONSOLE = os.path.join(BIN, "zelkoran-console")
LINE = "tcp-listen:127.0.0.1:0,telnet"


class Consoles(unittest.TestCase):
    def setUp(self):
        self.rundir = tempfile.mkdtemp(prefix="zk-run-")
        self.addCleanup(shutil.rmtree, self.rundir, True)

    def env(self, **extra):
        return clean_env(**dict(dict(ZELKORAN_RUN_DIR=self.rundir, ZELKORAN_AUDIO="none", TERM="xterm"), **extra))

    def tool(self, *args):
        return subprocess.run([CONSOLE, *args], env=self.env(), capture_output=True, text=True, timeout=30)

    def door(self, music=False, **env):
        bbs = Bbs.for_test(self, node="1", remote=True, config={"NodeCount": 1}, SysopAvailable=1, PageLength=24)
        args = ("1",)
        if music:
            subprocess.run([TUNE, bbs.path("zelkoran.hsc")], check=True, capture_output=True, timeout=30)
            args = ("1", "", "1")
        door = HeadlessDoor(bbs, LINE, args=args, ZELKORAN_RUN_DIR=self.rundir, ZELKORAN_AUDIO="none", **env)
        self.addCleanup(door.kill)
        return door

    def wait_listed(self, text, timeout=5):
        deadline = time.monotonic() + timeout
        while text not in self.tool("list").stdout and time.monotonic() < deadline:
            time.sleep(0.05)

    def call(self, door):
        caller = Caller(door.listen_port())
        self.addCleanup(caller.hang_up)
        caller.screen.wait(r"Reason to page sysop: \[")
        return caller

    def test_a_door_waiting_for_its_caller_is_listed_within_a_second(self):
        door = self.door()
        door.listen_port()
        started = time.monotonic()
        self.wait_listed("waiting for a caller")
        self.assertLess(time.monotonic() - started, 1.0)
        self.assertRegex(self.tool("list").stdout, r"(?m)^1 +Oskar Brand +waiting for a caller ")
        caller = self.call(door)
        out = self.tool("list").stdout
        self.assertRegex(out, r"(?m)^1 +Oskar Brand +waiting ")
        self.assertNotIn("for a caller", out)
        caller.type("anyone?\r")
        caller.screen.wait(r"Yelling for the sysop \[")
        # The speaker's alert, some 7 s: the list counts them down.
        self.assertRegex(self.tool("list").stdout, r"paging: anyone\? \([1-7] s left\)")

    def test_answer_from_a_console_and_the_log_of_two_pages(self):
        # With nothing paging, an answer does nothing and says so.
        door = self.door()
        caller = self.call(door)
        r = self.tool("answer", "1")
        self.assertEqual((r.returncode, r.stderr.strip()), (1, "zelkoran-console: node 1: no page to answer"))
        caller.type("printer is on fire\r")
        caller.screen.wait(r"Yelling for the sysop \[")
        r = self.tool("answer", "1")
        self.assertEqual((r.returncode, r.stdout), (0, "node 1: page answered\n"), r.stderr)
        caller.screen.wait(r"Marta Vell is here to chat with you!")
        caller.type("\x1b")
        caller.wait_closed()
        self.assertEqual(door.finish(), 0)

        # The second run's page rings out.
        door = self.door()
        caller = self.call(door)
        caller.type("still burning\r")
        caller.screen.wait(r"doesn't seem to be|not answering|Sysop", timeout=30)
        door.finish()

        with open(os.path.join(self.rundir, "pages.log")) as f:
            lines = [json.loads(l) for l in f]
        self.assertEqual([(l["node"], l["caller"], l["reason"], l["answered"]) for l in lines],
                         [(1, "Oskar Brand", "printer is on fire", True), (1, "Oskar Brand", "still burning", False)])
        self.assertLessEqual(lines[0]["seconds"], 3)
        self.assertGreaterEqual(lines[1]["seconds"], 5)
        out = self.tool("pages").stdout.splitlines()
        self.assertEqual(len(out), 3, out)
        self.assertIn("still burning", out[1])  # newest first
        self.assertIn("answered after", out[2])
        out = self.tool("pages", "--unanswered").stdout.splitlines()
        self.assertEqual(len(out), 2, out)
        self.assertRegex(out[1], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d 1 +Oskar Brand +unanswered \(\d s\) +still burning$")

    def test_watch_plays_the_tune_of_a_door_whose_own_machine_is_silent(self):
        heard = os.path.join(self.rundir, "watch.wav")
        door = self.door(music=True)  # ZELKORAN_AUDIO=none: the door's machine says nothing
        door.listen_port()
        self.wait_listed("waiting for a caller")
        watch = subprocess.Popen([CONSOLE, "watch"], env=self.env(ZELKORAN_AUDIO="wav:" + heard),
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(watch.wait)
        self.addCleanup(watch.kill)
        self.addCleanup(watch.stdout.close)
        self.assertIn("watching", watch.stdout.readline())
        self.assertEqual(watch.stdout.readline(), "node 1: waiting for a caller\n")
        caller = self.call(door)
        self.assertEqual(watch.stdout.readline(), "node 1: waiting\n")
        caller.type("sing\r")
        self.assertEqual(watch.stdout.readline(), "\anode 1: Oskar Brand pages the sysop: sing\n")
        # Half a second of the tune at 44100 samples a second, 16 bits each.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and os.path.getsize(heard) < 44 + 44100:
            time.sleep(0.1)
        self.assertGreaterEqual(os.path.getsize(heard), 44 + 44100)
        with open(heard, "rb") as f:
            samples = f.read()[44:]
        self.assertTrue(any(samples))  # not silence
        r = self.tool("answer", "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        caller.screen.wait(r"is here to chat with you!")
        self.assertEqual(watch.stdout.readline(), "node 1: chat\n")
        caller.type("\x1b")
        caller.wait_closed()
        self.assertEqual(door.finish(), 0)
        self.assertEqual(watch.stdout.readline(), "node 1: waiting\n")  # the chat over
        self.assertEqual(watch.stdout.readline(), "node 1: the run ended, exit 0\n")

    def test_the_log_is_shown_as_text_and_its_other_lines_are_counted(self):
        os.makedirs(self.rundir, exist_ok=True)
        with open(os.path.join(self.rundir, "pages.log"), "w") as f:
            f.write(json.dumps({"time": "", "epoch": 1767225600, "node": 4, "caller": "Ida\u001b]0;owned\u0007",
                                "reason": "red \u001b[31malert", "answered": False, "seconds": 7}) + "\n")
            f.write("not a page\n")
        r = self.tool("pages", "--unanswered")
        self.assertEqual(r.returncode, 0)
        self.assertNotIn("\x1b", r.stdout)
        self.assertIn("Ida^[]0;owned^G", r.stdout)
        self.assertIn("red ^[[31malert", r.stdout)
        self.assertEqual(r.stderr, "zelkoran-console: 1 line(s) of %s are not pages and were left out\n"
                         % os.path.join(self.rundir, "pages.log"))


if __name__ == "__main__":
    unittest.main()
