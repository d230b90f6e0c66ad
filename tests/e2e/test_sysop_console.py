"""The sysop's consoles end to end: headless doors (as BBS packages start
them) with TCP callers serve their screens on the run directory's sockets;
zelkoran-console lists them, watches for a page, attaches on a pty and
answers with the space bar, types to the caller and detaches while the chat
goes on. A read-only console's keys do nothing, another account is refused,
a socket left by a killed run is replaced, and the page hook learns the
reason only through its environment."""
import os
import pwd
import shutil
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest
import wave

from harness import BIN, TUNE, Bbs, Caller, HeadlessDoor, Terminal, clean_env

CONSOLE = os.path.join(BIN, "zelkoran-console")
LINE = "tcp-listen:127.0.0.1:0,telnet"


class Node:
    """A headless door for one node of a two-node BBS, with its caller."""

    def __init__(self, test, node, rundir, music=False, **env):
        self.bbs = Bbs.for_test(test, node=str(node), remote=True, config={"NodeCount": 2},
                                SysopAvailable=1, PageLength=24)
        args = (str(node),)
        if music:
            # The door's sound goes to a file, so the card is fitted on any machine.
            subprocess.run([TUNE, self.bbs.path("zelkoran.hsc")], check=True, capture_output=True, timeout=30)
            args = (str(node), "", "1")
            env.setdefault("ZELKORAN_AUDIO", "wav:" + self.bbs.path("alert.wav"))
        self.door = HeadlessDoor(self.bbs, LINE, args=args, ZELKORAN_RUN_DIR=rundir, **env)
        test.addCleanup(self.door.kill)
        self.caller = Caller(self.door.listen_port())
        test.addCleanup(self.caller.hang_up)
        self.caller.screen.wait(r"Reason to page sysop: \[")


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.rundir = tempfile.mkdtemp(prefix="zk-run-")
        os.rmdir(self.rundir)  # the door makes it, 0700
        self.addCleanup(shutil.rmtree, self.rundir, True)

    def env(self, **extra):
        return clean_env(**dict(dict(ZELKORAN_RUN_DIR=self.rundir, ZELKORAN_AUDIO="none", TERM="xterm"), **extra))

    def tool(self, *args):
        return subprocess.run([CONSOLE, *args], env=self.env(), capture_output=True, text=True, timeout=30)

    def wait_list(self, pattern, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            out = self.tool("list").stdout
            if all(p in out for p in pattern):
                return out
            if time.monotonic() > deadline:
                raise AssertionError("list never showed %r: %r" % (pattern, out))
            time.sleep(0.2)

    def attach(self, node, *flags):
        term = Terminal([CONSOLE, "attach", str(node), *flags], self.env())
        self.addCleanup(term.kill)
        return term


class ListWatchAttach(ConsoleTest):
    def test_two_nodes_listed_page_watched_answered_from_a_console(self):
        # Node 2 pages with the tune (27.5 s), time enough on a busy machine.
        one = Node(self, 1, self.rundir)
        two = Node(self, 2, self.rundir, music=True)
        self.assertEqual(stat.S_IMODE(os.stat(self.rundir).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.rundir, "node2.sock")).st_mode), 0o600)
        out = self.wait_list(["1     Oskar Brand", "2     Oskar Brand"])
        self.assertRegex(out, r"(?m)^2 +Oskar Brand +waiting +(59|60):\d\d$")

        watch = subprocess.Popen([CONSOLE, "watch"], env=self.env(), stdout=subprocess.PIPE, text=True)
        self.addCleanup(watch.stdout.close)
        self.addCleanup(watch.wait)
        self.addCleanup(watch.kill)
        lines = []
        threading.Thread(target=lambda: lines.extend(watch.stdout), daemon=True).start()
        self.assertTrue(self._wait(lambda: any("watching" in l for l in lines)), lines)

        # A read-only console sees the screen; its keys reach nothing.
        viewer = self.attach(2, "--read-only")
        viewer.screen.wait(r"Reason to page sysop: \[")
        viewer.keys("zz\r")
        time.sleep(1)
        self.assertNotIn("zz", two.caller.screen.text())
        self.assertNotIn("Yelling", two.caller.screen.text())
        viewer.keys("\x1d")
        self.assertEqual(viewer.finish(10), 0)

        time.sleep(1.2)  # the watcher has found both sockets
        two.caller.type("need a hand\r")
        self.assertTrue(self._wait(lambda: any("node 2: Oskar Brand pages the sysop: need a hand" in l for l in lines)),
                        lines)
        self.assertTrue(any(l.startswith("\a") for l in lines if "node 2" in l))  # the terminal's bell

        sysop = self.attach(2)
        sysop.screen.wait(r"Yelling for the sysop \[")
        sysop.keys(" ")
        two.caller.screen.wait(r"Marta Vell is here to chat with you!")
        self.assertIn("chat", self.wait_list(["2     Oskar Brand"]).splitlines()[2])
        sysop.keys("hello from afar")
        two.caller.screen.wait(r"hello from afar")
        sysop.keys("\x1d")
        self.assertEqual(sysop.finish(10), 0)
        self.assertIn("detached from node 2", sysop.screen.text())

        # The chat goes on without the console: the caller's keys echo back.
        two.caller.type(" still here")
        two.caller.screen.wait(r"hello from afar still here")
        two.caller.type("\x1b")
        two.caller.wait_closed()
        self.assertEqual(two.door.finish(), 0)
        self.assertEqual(one.door.proc.poll(), None)  # node 1 goes on waiting
        self.assertFalse(os.path.exists(os.path.join(self.rundir, "node2.sock")))

    def _wait(self, cond, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if cond():
                return True
            time.sleep(0.05)
        return False


class Sockets(ConsoleTest):
    def test_socket_left_by_a_killed_run_is_replaced(self):
        first = Node(self, 1, self.rundir)
        self.wait_list(["1     Oskar Brand"])
        first.door.proc.kill()
        first.door.finish()
        self.assertTrue(os.path.exists(os.path.join(self.rundir, "node1.sock")))
        self.assertIn("no door is running", self.tool("list").stdout)
        second = Node(self, 1, self.rundir)
        self.wait_list(["1     Oskar Brand"])
        self.assertEqual(second.door.proc.poll(), None)
        self.assertFalse([l for l in second.door.lines if "console" in l], second.door.lines)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("runuser"), "needs root and runuser for a second account")
    def test_console_of_another_account_is_refused(self):
        other = pwd.getpwnam("nobody")
        node = Node(self, 1, self.rundir)
        sock = os.path.join(self.rundir, "node1.sock")
        # Even with the modes opened up by hand, the door checks who is asking.
        os.chmod(self.rundir, 0o755)
        os.chmod(sock, 0o666)
        probe = ("import socket; s = socket.socket(socket.AF_UNIX); s.connect(%r); "
                 "print(s.recv(200).decode())" % sock)
        r = subprocess.run(["runuser", "-u", other.pw_name, "--", "/usr/bin/python3", "-c", probe],
                           capture_output=True, text=True, timeout=30)
        self.assertIn('"not allowed"', r.stdout, r.stderr)
        self.assertNotIn("hello", r.stdout)
        self.assertEqual(node.door.proc.poll(), None)


class Sound(ConsoleTest):
    def test_the_alert_tune_plays_where_the_console_is(self):
        work = tempfile.mkdtemp(prefix="zk-sound-")
        self.addCleanup(shutil.rmtree, work, True)
        node = Node(self, 1, self.rundir, music=True)
        heard = os.path.join(work, "console.wav")
        sysop = Terminal([CONSOLE, "attach", "1"], self.env(ZELKORAN_AUDIO="wav:" + heard))
        self.addCleanup(sysop.kill)
        sysop.screen.wait(r"Reason to page sysop: \[")
        node.caller.type("sing\r")
        sysop.screen.wait(r"Yelling for the sysop \[\S{3}")  # a few steps of the tune
        sysop.keys(" ")
        node.caller.screen.wait(r"is here to chat with you!")
        sysop.keys("\x1d")
        self.assertEqual(sysop.finish(10), 0)
        with wave.open(heard) as w:
            self.assertEqual((w.getframerate(), w.getsampwidth(), w.getnchannels()), (44100, 2, 1))
            frames = w.readframes(w.getnframes())
        self.assertGreater(len(frames) // 2, 44100 // 2)  # at least half a second of it
        self.assertTrue(any(frames[i] or frames[i + 1] for i in range(0, len(frames), 2)))  # not silence


class PageHook(ConsoleTest):
    def test_hook_gets_the_page_in_its_environment_and_no_shell(self):
        work = tempfile.mkdtemp(prefix="zk-hook-")
        self.addCleanup(shutil.rmtree, work, True)
        hook = os.path.join(work, "hook")
        with open(hook, "w") as f:
            f.write('#!/bin/sh\nenv > "$1.tmp" && mv "$1.tmp" "$1"\n')
        os.chmod(hook, 0o755)
        out = os.path.join(work, "env.txt")
        node = Node(self, 1, self.rundir, ZELKORAN_PAGE_HOOK="%s   %s" % (hook, out),
                    ZELKORAN_EDITOR_PASSWORD="Sesame42")
        node.caller.type("$(touch pwned)\r")
        deadline = time.monotonic() + 20
        while not os.path.exists(out) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(out) as f:
            env = dict(l.rstrip("\n").split("=", 1) for l in f if "=" in l)
        self.assertEqual(env["ZELKORAN_REASON"], "$(touch pwned)")
        self.assertEqual((env["ZELKORAN_NODE"], env["ZELKORAN_USER"]), ("1", "Oskar Brand"))
        self.assertGreater(int(env["ZELKORAN_PAGE_SECONDS"]), 0)
        self.assertNotIn("ZELKORAN_EDITOR_PASSWORD", env)  # the door's secret stays with the door
        for where in (work, node.bbs.dir, os.getcwd()):
            self.assertFalse(os.path.exists(os.path.join(where, "pwned")), where)

    def test_a_hook_that_fails_is_one_line_on_standard_error(self):
        node = Node(self, 1, self.rundir, ZELKORAN_PAGE_HOOK="/nonexistent/notifier --loud")
        node.caller.type("anyone\r")
        node.door.wait_line(r"page hook: cannot run /nonexistent/notifier: No such file")
        node.caller.screen.wait(r"Yelling for the sysop \[")  # the page goes on


if __name__ == "__main__":
    unittest.main()
