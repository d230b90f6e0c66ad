"""A listening line waits for its caller only when the door opens its port:
a local run, or a run whose ComPort names another port, starts at once with
ZELKORAN_COM1 listening; a remote run on COM1 still waits, and its caller
then gets the page."""
import subprocess
import time
import unittest

from harness import DOOR, Bbs, Caller, Door, door_env, pager_bbs

LISTEN = "tcp-listen:127.0.0.1:0"


class ListeningLines(unittest.TestCase):
    def test_a_local_run_starts_at_once(self):
        door = Door(pager_bbs(self, LocalMode=1), com1=LISTEN)
        self.addCleanup(door.kill)
        door.port()  # the line listens all the same
        door.screen.wait(r"Reason to page sysop: \[")
        self.assertNotIn("caller connected", door.stderr())

    def test_a_run_on_another_port_never_waits_for_this_one(self):
        bbs = Bbs.for_test(self, remote=True, config={"ComPort": 2})
        env = door_env(bbs, ZELKORAN_COM1=LISTEN, ZELKORAN_CONSOLE="none")
        p = subprocess.run([DOOR, "1"], env=env, cwd=bbs.dir, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=60)
        err = p.stderr.decode("utf-8")
        self.assertEqual(p.returncode, 0, err)
        self.assertIn("Failed to open port: 8906", err)
        self.assertNotIn("caller connected", err)

    def test_a_remote_run_waits_for_its_caller_when_it_opens_the_port(self):
        door = Door(pager_bbs(self))
        self.addCleanup(door.kill)
        port = door.port()
        time.sleep(1)
        self.assertTrue(door.child.isalive())
        self.assertNotRegex(door.screen.text(), r"Reason to page sysop")  # held at the port's open
        caller = Caller(port)
        self.addCleanup(caller.hang_up)
        caller.screen.wait(r"Reason to page sysop: \[")
        door.screen.wait(r"Reason to page sysop: \[")
        self.assertIn("caller connected", door.stderr())


if __name__ == "__main__":
    unittest.main()
