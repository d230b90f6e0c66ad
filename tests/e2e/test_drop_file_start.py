"""The door started from a drop file the way today's BBS packages start
doors (tests/e2e/bbs_launcher.py imitates them): for each hand-over style,
a drop file in that package's dialect with its line 1 and line 9 quirks, a
TCP caller who pages, the sysop who answers on the console, a chat both
ways, Esc, the exit code; for DOOR.SYS the lines written back. Then a
local run from DOOR.SYS COM0: and the refusals of a malformed drop file or
settings file."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from bbs_launcher import Launcher, door32, door_sys
from harness import DOOR, Terminal, clean_env

SETTINGS = 'sysop_name = "Marta Vell"\nnode_count = 2\n'

# The command lines of the README's set-up per package, in each package's
# own tokens, and what the launcher puts in for them (its %D node
# directory, %F drop file, %H handle, %P port); the settings file the
# recipes name is the node directory's.
SETTINGS_FILE = {"/etc/zelkoran/zelkoran.toml": "%D/zelkoran.toml"}
PACKAGES = {
    "Synchronet": ("/usr/local/bin/zelkoran --dropfile %Ndoor32.sys --config /etc/zelkoran/zelkoran.toml "
                   "--seconds %T %# 0 1", {"%N": "%D/", "%T": "3600", "%#": "1", **SETTINGS_FILE}),
    "Mystic": ("/usr/local/bin/zelkoran --dropfile %Pdoor32.sys --config /etc/zelkoran/zelkoran.toml "
               "--line fd:%0,telnet %3 0 1", {"%P": "%D/", "%0": "%H", "%3": "1", **SETTINGS_FILE}),
    # ENiGMA's args list with the connect-back port, without utf8in.
    "ENiGMA": ("/usr/local/bin/zelkoran --dropfile {dropFilePath} --line tcp:127.0.0.1:{srvPort} {node}",
               {"{dropFilePath}": "%F", "{srvPort}": "%P", "{node}": "1"}),
    # An older WWIV line: the pty taken by itself.
    "WWIV": ("/usr/local/bin/zelkoran --dropfile %E %N", {"%E": "%F", "%N": "1"}),
}


def package_args(name):
    line, tokens = PACKAGES[name]
    rx = re.compile("|".join(re.escape(t) for t in sorted(tokens, key=len, reverse=True)))
    return rx.sub(lambda m: tokens[m.group(0)], line).split()[1:]


PGUP, PGDN = "\x1b[5~", "\x1b[6~"
WAIT = 60  # seconds for a screen to show what is awaited, on a busy machine


class DropFileStart(unittest.TestCase):
    def page_and_chat(self, run, caller_name="Oskar Brand", in_chat=None):
        """The caller pages, the sysop answers with the space bar; both type;
        then in_chat(run), if given; Esc. The exit code."""
        caller, sysop = run.caller, run.console
        caller.screen.wait(r"Reason to page sysop: \[", WAIT)
        sysop.screen.wait(re.escape(caller_name), WAIT)  # the status line names the caller
        caller.type("the modem hums\r")
        sysop.screen.wait(r"Yelling for the sysop \[", WAIT)
        sysop.keys(" ")
        caller.screen.wait(r"Marta Vell is here to chat with you!", WAIT)
        sysop.keys("hello caller")
        caller.screen.wait(r"hello caller", WAIT)
        caller.type(" hi sysop")
        sysop.screen.wait(r"hello caller hi sysop", WAIT)
        caller.screen.wait(r"hello caller hi sysop", WAIT)
        if in_chat:
            in_chat(run)
        sysop.keys("\x1b")
        caller.screen.wait(r"Thanks for calling!", WAIT)
        caller.wait_closed(WAIT)
        return run.finish()

    def test_the_documented_recipes_are_the_readmes(self):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")) as f:
            readme = f.read()
        for name in ("Synchronet", "Mystic"):
            self.assertIn(PACKAGES[name][0], readme, name)

    def assert_untouched(self, run):
        self.assertEqual(run.read_drop_file(), run.drop_bytes)  # a DOOR32.SYS is never written
        self.assertFalse(os.path.exists(os.path.join(run.dir, "dooredit.1")))

    def test_relayed_loopback_socket_named_on_line_2(self):
        # Line 1 "2" and the socket's number on line 2 (Synchronet's way).
        run = Launcher(self, "relay", "DOOR32.SYS", door32(2, "%H", 60), package_args("Synchronet"),
                       settings=SETTINGS)
        self.assertEqual(self.page_and_chat(run), 0)
        self.assert_untouched(run)

    def test_callers_own_socket_with_telnet_from_the_command_line(self):
        # Line 1 "0" although line 2 holds a socket: the sysop's --line
        # names it, with telnet, as the caller's telnet reaches the door.
        run = Launcher(self, "own", "door32.sys", door32(0, "%H", 60), package_args("Mystic"), settings=SETTINGS,
                       telnet=True)
        self.assertEqual(self.page_and_chat(run), 0)
        self.assert_untouched(run)

    def test_stdio_on_a_pty(self):
        # 2 with -1 and a pty on stdio; line 9 holds seconds, as the settings say.
        drop = door32(2, -1, 2700)
        run = Launcher(self, "pty", "DOOR32.SYS", drop, package_args("WWIV"),
                       settings=SETTINGS + 'door32_time = "seconds"\n')
        self.assertEqual(self.page_and_chat(run), 0)
        self.assert_untouched(run)
        # The node list's files in the work directory (the current one).
        self.assertTrue(os.path.exists(os.path.join(run.dir, "NODE.1")))
        self.assertTrue(os.path.exists(os.path.join(run.dir, "Zelkoran.Dat")))

    def test_connect_back_tcp_port(self):
        # 2 with -1: the package has the connection, the door comes to it.
        drop = door32(2, -1, 30, name="Oskar Brand", alias="Fogwalker")
        run = Launcher(self, "tcp", "door32.sys", drop, package_args("ENiGMA"),
                       settings=SETTINGS + 'caller_name = "alias"\n')
        self.assertEqual(self.page_and_chat(run, caller_name="Fogwalker"), 0)
        self.assert_untouched(run)

    def test_unix_socket_with_door_sys_written_back(self):
        drop = door_sys(seconds=3600, security=20)
        run = Launcher(self, "unix", "DOOR.SYS", drop,
                       ["--dropfile", "%F", "--config", "%D/door.toml", "--line", "unix:%S", "1", "", "", "1",
                        "Sesame"],
                       files={"door.toml": SETTINGS})

        def sysop_edits(run):
            # Five minutes more, and level 90 from the user editor.
            sysop = run.console
            sysop.keys(PGUP)
            self.assertNotIn(b"Sesame", run.cmdline())  # wiped from the visible command line
            sysop.keys("\x01u")
            sysop.screen.wait(r"Enter Password to usereditor >:", WAIT)
            sysop.keys("sesame\r")
            sysop.screen.wait(r"Enter option to change \(1-8\) >:", WAIT)
            sysop.keys("4\r")
            sysop.screen.wait(r"Enter new ACP >:", WAIT)
            sysop.keys("\r")
            sysop.screen.wait(r"Enter new securitylevel \(0\.\.255\) >:", WAIT)
            sysop.keys("90\r")
            run.caller.type(" level set")
            sysop.screen.wait(r"level set", WAIT)
        self.assertEqual(self.page_and_chat(run, in_chat=sysop_edits), 0)

        before = drop.split(b"\r\n")
        after = run.read_drop_file().split(b"\r\n")
        self.assertEqual(len(after), len(before))
        changed = [i + 1 for i in range(len(before)) if before[i] != after[i]]
        self.assertEqual(changed[:1], [15])
        self.assertLessEqual(set(changed), {15, 18, 19})
        self.assertEqual(after[14], b"90")
        seconds = int(after[17])
        self.assertTrue(3600 + 300 - 120 <= seconds <= 3600 + 300, seconds)  # a run of under two minutes
        self.assertEqual(int(after[18]), seconds // 60)
        self.assertFalse(os.path.exists(os.path.join(run.dir, "dooredit.1")))
        self.assertFalse(os.path.exists(os.path.join(run.dir, "SXDOOR.1")))

    def test_hang_up_writes_door_sys_back_with_the_sysops_time(self):
        drop = door_sys(seconds=3600, security=20)
        run = Launcher(self, "unix", "door.sys", drop, ["--dropfile", "%F", "--line", "unix:%S"], settings=SETTINGS)
        run.caller.screen.wait(r"Reason to page sysop: \[", WAIT)
        run.console.screen.wait(r"Oskar Brand", WAIT)
        run.console.keys(PGDN)  # five minutes less, then the caller is gone
        run.console.screen.wait(r"Left: 5[45] ", WAIT)
        run.caller.hang_up()
        self.assertEqual(run.finish(), 0)
        after = run.read_drop_file().split(b"\r\n")
        self.assertTrue(3600 - 300 - 120 <= int(after[17]) <= 3600 - 300, after[17])
        self.assertEqual(after[14], b"20")
        self.assertEqual(after[:17] + after[19:], drop.split(b"\r\n")[:17] + drop.split(b"\r\n")[19:])

    def test_descriptor_3_from_door_socket_fd(self):
        # 0 with a socket number; line 9 always 546, so the command line
        # gives the time. No NODE: the drop file's node 1.
        drop = door32(0, 0, 546)
        run = Launcher(self, "fd3", "door32.sys", drop, ["--dropfile", "%F", "--minutes", "20"],
                       settings=SETTINGS)
        self.assertEqual(self.page_and_chat(run), 0)
        self.assert_untouched(run)


class DropFileLocalAndRefusals(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zk-drop-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def refused(self, args):
        """Standard error and exit code of a door that does not start."""
        p = subprocess.run([DOOR, *args], cwd=self.dir, env=clean_env(ZELKORAN_CONSOLE="none",
                                                                      ZELKORAN_AUDIO="none"),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, capture_output=False,
                           stderr=subprocess.PIPE, timeout=30)
        return p.stderr.decode("latin-1"), p.returncode

    def test_local_run_from_door_sys_com0_writes_it_back(self):
        drop = door_sys(port="COM0:", seconds=1200, security=55)
        self.write("door.sys", drop)
        self.write("zelkoran.toml", SETTINGS.encode())
        # DOOR.SYS named in capitals on the command line, lower case on disk.
        term = Terminal([DOOR, "--dropfile", os.path.join(self.dir, "DOOR.SYS")],
                        clean_env(ZELKORAN_AUDIO="none", TERM="xterm"), cwd=self.dir)
        self.addCleanup(term.kill)
        term.screen.wait(r"Reason to page sysop: \[", WAIT)
        term.keys("testing\r")
        term.screen.wait(r"Yelling for the sysop \[", WAIT)
        term.keys(" ")
        term.screen.wait(r"Marta Vell is here to chat with you!", WAIT)
        term.keys(PGDN)  # five minutes less
        term.keys("\x1b")
        self.assertEqual(term.finish(), 0)
        with open(os.path.join(self.dir, "door.sys"), "rb") as f:
            after = f.read().split(b"\r\n")
        before = drop.split(b"\r\n")
        self.assertEqual(after[14], b"55")
        self.assertTrue(1200 - 300 - 120 <= int(after[17]) <= 1200 - 300, after[17])
        self.assertEqual(int(after[18]), int(after[17]) // 60)
        self.assertEqual(after[:14] + after[15:17] + after[19:], before[:14] + before[15:17] + before[19:])

    def test_malformed_files_are_one_line_and_exit_code_1(self):
        bad32 = door32(2, -1, "lots")
        self.write("door32.sys", bad32)
        path = os.path.join(self.dir, "door32.sys")
        self.assertEqual(self.refused(["--dropfile", path]),
                         ('zelkoran: %s: line 9: time left "lots" is not a number\n' % path, 1))
        self.write("door32.sys", door32(2, -1, 30, node=0))
        self.assertEqual(self.refused(["--dropfile", "door32.sys"]),
                         ("zelkoran: door32.sys: line 11: node number 0 is not 1 to 255\n", 1))
        self.assertEqual(self.refused(["--dropfile", "nothere.sys"]),
                         ("zelkoran: nothere.sys: cannot be read: No such file or directory\n", 1))
        self.write("door32.sys", door32(2, -1, 30))
        self.write("zelkoran.toml", b'sysop_name = "Marta Vell"\nsysop_nmae = "x"\n')
        self.assertEqual(self.refused(["--dropfile", "door32.sys"]),
                         ('zelkoran: zelkoran.toml:2: unknown key "sysop_nmae"\n', 1))
        self.assertEqual(self.refused(["--dropfile", "door32.sys", "--config", "none.toml"]),
                         ("zelkoran: none.toml: cannot be read: No such file or directory\n", 1))
        self.write("zelkoran.toml", SETTINGS.encode())
        self.assertEqual(self.refused(["--dropfile", "door32.sys", "--line", "fd:%H"]),
                         ("zelkoran: --line: fd needs a descriptor number: fd:N\n", 1))
        err, code = self.refused(["--dropfile", "door32.sys", "--line", "unix:%s/none.sock" % self.dir])
        self.assertEqual(code, 1)
        self.assertEqual(err, "zelkoran: caller's line unix:%s/none.sock: cannot connect to %s/none.sock: "
                              "No such file or directory\n" % (self.dir, self.dir))

    def test_a_misspelt_file_in_the_settings_is_one_line_naming_it(self):
        self.write("door32.sys", door32(2, -1, 30))
        self.write("ZELKORAN.HLP", b"help\r\n")  # found as DOS names are, whatever the case
        self.write("zelkoran.toml", (SETTINGS + 'help_file = "zelkoran.hlp"\ngreeting_file = "zelkoran.bgg"\n').encode())
        # The line that cannot be reached stops the run after the notice.
        err, code = self.refused(["--dropfile", "door32.sys", "--line", "unix:%s/none.sock" % self.dir])
        lines = err.splitlines()
        self.assertEqual(lines[0], 'zelkoran: zelkoran.toml: greeting_file "zelkoran.bgg" does not exist')
        self.assertEqual(len(lines), 2, lines)
        self.assertIn("none.sock", lines[1])


if __name__ == "__main__":
    unittest.main()
