"""Files as a Linux BBS really has them, end to end: read-only texts and
CONFIG, a work directory the door may not create files in, another node's
file cut short under the node list, a long SYSTEM path, a link planted
under a record's name, a FIFO where a file should be, and the temporary
files of a writer that was killed."""
import os
import stat
import subprocess
import unittest

from harness import CALLER, Caller, HeadlessDoor, new_record, pager_bbs, rec_run, start

NOBODY = 65534
TCP = "tcp-listen:127.0.0.1:0,telnet"


def as_unprivileged():
    """Run as nobody when the tests run as root, who may write anywhere."""
    if os.geteuid() != 0:
        return None

    def drop():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)
    return drop


def dead_pid():
    """The id of a process that has ended."""
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


def direct_chat(test, door, caller):
    """The caller's side of a direct chat that the caller ends with Esc."""
    caller.screen.wait(r"Marta Vell is here to chat with you!")
    caller.type("bye\x1b")
    caller.screen.wait(r"We will meet again " + CALLER)
    caller.wait_closed()
    test.assertEqual(door.finish(), 100)


def headless(test, bbs, args=("1", "1"), **kw):
    door = HeadlessDoor(bbs, TCP, args, **kw)
    test.addCleanup(door.kill)
    return door


class DoorFiles(unittest.TestCase):
    def setUp(self):
        self.bbs = pager_bbs(self)

    def test_read_only_greeting_help_farewell_and_config(self):
        bbs = self.bbs
        bbs.write("zelkoran.beg", b"Welcome aboard.\r\n")
        bbs.write("zelkoran.hlp", b"Help: press nothing.\r\n")
        bbs.write("zelkoran.end", b"Mind the fog.\r\n")
        for name in ("zelkoran.beg", "zelkoran.hlp", "zelkoran.end", "CONFIG.1"):
            os.chmod(bbs.path(name), 0o444)
        door, caller = start(self, bbs, ["1", "1"])
        caller.screen.wait(r"Welcome aboard\.")
        door.keys("\x01h")
        caller.screen.wait(r"Help: press nothing\.")
        caller.type("\x1b")
        caller.screen.wait(r"Mind the fog\.")
        caller.wait_closed()
        self.assertEqual(door.finish(), 100)
        self.assertEqual(bbs.show("dooredit.1")["ChattedWithSysop"], 1)
        self.assertNotIn("Runtime error", door.stderr())

    def test_a_work_directory_that_takes_no_new_file(self):
        bbs = self.bbs
        new_record("node", bbs.path("NODE.1"))
        new_record("door", bbs.path("dooredit.1"))
        bbs.write("Zelkoran.Dat", bytes(410))
        for name in ("NODE.1", "dooredit.1", "Zelkoran.Dat", "SXDOOR.1"):
            os.chmod(bbs.path(name), 0o666)
        os.chmod(bbs.dir, 0o555)
        self.addCleanup(os.chmod, bbs.dir, 0o755)
        before = bbs.files()

        door = headless(self, bbs, preexec_fn=as_unprivileged())
        caller = Caller(door.listen_port())
        self.addCleanup(caller.hang_up)
        direct_chat(self, door, caller)
        self.assertEqual(bbs.show("NODE.1")["Activity"], 17)
        self.assertEqual(bbs.show("dooredit.1")["ChattedWithSysop"], 1)
        self.assertEqual(bbs.files(), before)  # no temporary file left, none could be made
        notes = [line for line in door.lines if "rewritten in place" in line]
        self.assertEqual(len(notes), 1, door.lines)
        self.assertIn(bbs.dir, notes[0])

    def test_a_short_node_file_under_the_node_list(self):
        bbs = self.bbs
        bbs.set("CONFIG.1", NodeCount=3)
        bbs.write("NODE.2", bytes(60))
        new_record("node", bbs.path("NODE.3"), {"Activity": 33, "UserName": "Ida Quill", "UserLocation": "Marrow"})
        door, caller = start(self, bbs, ["1", "1"])
        caller.screen.wait(r"Marta Vell is here to chat with you!")
        door.keys("\x01n")
        caller.screen.wait(r" 2 - Unknown\s*\n 3 - Ida Quill - Marrow")
        caller.type("still here\x1b")
        caller.screen.wait(r"We will meet again")
        caller.wait_closed()
        self.assertEqual(door.finish(), 100)  # a finished chat, not a run-time error
        self.assertEqual(bbs.show("dooredit.1")["ChattedWithSysop"], 1)

    def test_a_long_system_path(self):
        # SYSTEM of 120 characters (past DOS's 80) and of 300 (past a text's
        # 255), with a work directory as long as a record allows.
        bbs = self.bbs

        def directory(tag, length):
            d = bbs.path(tag)
            while len(d) < length:
                d = os.path.join(d, "d" * min(200, length - len(d) - 1))
            os.makedirs(d)
            self.assertEqual(len(d), length)
            return d
        for length in (120, 300):
            with self.subTest(length=length):
                system = directory("s%d" % length, length)
                work = system if length <= 250 else directory("w%d" % length, 250)
                new_record("config", os.path.join(system, "CONFIG.1"),
                           {"SysopName": "Marta Vell", "WorkDirectory": work, "CaptureDirectory": bbs.dir,
                            "ComPort": 1, "NodeCount": 1})
                os.link(bbs.path("SXDOOR.1"), os.path.join(work, "SXDOOR.1"))
                door = headless(self, bbs, SYSTEM=system)
                caller = Caller(door.listen_port())
                self.addCleanup(caller.hang_up)
                direct_chat(self, door, caller)
                self.assertEqual(sorted(os.listdir(work)),
                                 sorted((["CONFIG.1"] if work == system else []) +
                                        ["NODE.1", "SXDOOR.1", "Zelkoran.Dat", "dooredit.1", "zelkoran.1.lock"]))

    def test_a_link_planted_under_a_record_name(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to plant a link of another user")
        bbs = self.bbs
        bbs.write("victim", b"precious")
        os.symlink(bbs.path("victim"), bbs.path("NODE.1"))
        os.lchown(bbs.path("NODE.1"), NOBODY, NOBODY)
        door = headless(self, bbs)
        self.addCleanup(Caller(door.listen_port()).hang_up)
        self.assertEqual(door.finish(), 5)
        door.wait_line(r"Refused to write through the symbolic link .*NODE\.1: it belongs to uid 65534")
        door.wait_line(r"Runtime error 5 ")
        # The records tool keeps to the same rule, in its one line.
        r = rec_run("new", "--force", "node", bbs.path("NODE.1"))
        self.assertEqual(r.returncode, 2)
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        self.assertIn("symbolic link", r.stderr)
        self.assertEqual(bbs.read("victim"), b"precious")
        self.assertTrue(os.path.islink(bbs.path("NODE.1")))

    def test_a_fifo_where_a_file_should_be(self):
        # CONFIG.1 at start-up, the greeting when the chat begins: refused at
        # once with a run-time error, nothing waits for a writer.
        for name in ("CONFIG.1", "zelkoran.beg"):
            with self.subTest(name=name):
                bbs = pager_bbs(self)
                if bbs.exists(name):
                    os.unlink(bbs.path(name))
                os.mkfifo(bbs.path(name))
                door = headless(self, bbs)
                self.addCleanup(Caller(door.listen_port()).hang_up)
                self.assertEqual(door.finish(timeout=20), 5)
                door.wait_line(r"Refused .*%s: it is a FIFO, not a regular file" % name.replace(".", r"\."))
                door.wait_line(r"Runtime error 5 ")
                self.assertTrue(stat.S_ISFIFO(os.stat(bbs.path(name)).st_mode))

    def test_a_start_removes_what_killed_writers_left(self):
        bbs = self.bbs
        gone, alive = dead_pid(), os.getpid()
        left = [".NODE.1.%d.0.tmp" % gone, ".dooredit.1.%d.2.tmp" % gone, ".Zelkoran.Dat.%d.0.tmp" % gone,
                ".SXDOOR.1.%d.5.tmp" % gone]
        kept = [".NODE.1.%d.0.tmp" % alive, ".NODE.2.%d.0.tmp" % gone]
        for name in left + kept:
            bbs.write(name, b"t")
        door, caller = start(self, bbs, ["1", "1"])
        direct_chat(self, door, caller)
        files = bbs.files()
        for name in left:
            self.assertNotIn(name, files)
        for name in kept:
            self.assertIn(name, files)


if __name__ == "__main__":
    unittest.main()
