"""The README's recipes per BBS package, each replayed with the package's
own hand-over (tests/e2e/bbs_launcher.py): the descriptors, the pty, the
environment it gives the door. In every one the sysop is not on any of
the door's standard streams: the page is answered from `zelkoran-console
attach`. The caller must never receive the sysop's screen (the alternate
screen, the status line) or a message of the door, and no byte the caller
types may act as a sysop key (the trace's keys lines say who typed what).
Then one run per node, nodes that clear, and DORINFO1.DEF."""
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from bbs_launcher import Launcher, door32, door_sys, dorinfo
from harness import BIN, DOOR, REC, Terminal, clean_env, show_record

CONSOLE = os.path.join(BIN, "zelkoran-console")
SETTINGS = 'sysop_name = "Marta Vell"\nnode_count = 2\n'
WAIT = 60

# The README's recipes, exactly as written there, and what the launcher puts
# in for each package's tokens (its %F drop file, %H handle, %P port, %S
# socket path, %D node directory, where the test's settings file lies).
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
SETTINGS_FILE = "/etc/zelkoran/zelkoran.toml"
WWIV = {"%E": "%F", "%R": "%F", "%D": "%F", "%T": "60", "%N": "1", "%Z": "%S", SETTINGS_FILE: "%D/zelkoran.toml"}
ENIGMA = {"{dropFilePath}": "%F", "{srvPort}": "%P", "{node}": "1", SETTINGS_FILE: "%D/zelkoran.toml"}
RECIPES = {
    "WWIV STDIO": ("/usr/local/bin/zelkoran --dropfile %E --config /etc/zelkoran/zelkoran.toml --line stdio "
                   "--minutes %T %N 0 1", WWIV),
    "WWIV none": ("/usr/local/bin/zelkoran --dropfile %E --config /etc/zelkoran/zelkoran.toml --line fd:%H,telnet "
                  "--minutes %T %N 0 1", WWIV),
    "WWIV SOCK_UNIX": ("/usr/local/bin/zelkoran --dropfile %E --config /etc/zelkoran/zelkoran.toml --line unix:%Z "
                       "--minutes %T %N 0 1", WWIV),
    "WWIV DORINFO": ("/usr/local/bin/zelkoran --dropfile %D --config /etc/zelkoran/zelkoran.toml --line stdio %N 0 1",
                     WWIV),
    "WWIV DOOR.SYS": ("/usr/local/bin/zelkoran --dropfile %R --config /etc/zelkoran/zelkoran.toml --line stdio %N 0 1",
                      WWIV),
    "ENiGMA socket": ('args: [ "--dropfile", "{dropFilePath}", "--config", "/etc/zelkoran/zelkoran.toml", "--line", '
                      '"tcp:127.0.0.1:{srvPort},utf8in", "{node}", "0", "1" ]', ENIGMA),
    "ENiGMA stdio": ('args: [ "--dropfile", "{dropFilePath}", "--config", "/etc/zelkoran/zelkoran.toml", "--line", '
                     '"stdio,utf8in", "{node}", "0", "1" ]', ENIGMA),
}
# The line of older WWIV set-ups, without --line stdio: not in the README.
OLD_WWIV_STDIO = ("/usr/local/bin/zelkoran --dropfile %E %N", WWIV)


def recipe(name):
    """The door's arguments of a recipe, the package's tokens put in."""
    line, tokens = OLD_WWIV_STDIO if name == "WWIV STDIO bare" else RECIPES[name]
    rx = re.compile("|".join(re.escape(t) for t in sorted(tokens, key=len, reverse=True)))
    line = rx.sub(lambda m: tokens[m.group(0)], line)
    if line.startswith("args:"):
        return json.loads(line[len("args:"):])
    return line.split()[1:]


ALT_SCREEN = b"\x1b[?1049h"
STATUS_MARKS = (b"SecLvl:[", b"CnfAxs:[", b"Flags:[")
CALLER_TEXT = "the modem hums"



def enigma_env(rundir, log, trace):
    """ENiGMA's env: is the door's whole environment: the README's entry
    lists every ZELKORAN_* variable."""
    return {"ZELKORAN_RUN_DIR": rundir, "ZELKORAN_AUDIO": "none", "ZELKORAN_LOG": log,
            "ZELKORAN_TRACE": trace + ":keys", "ZELKORAN_PAGE_HOOK": "/nonexistent/notifier"}


class PackageHandOvers(unittest.TestCase):
    def setUp(self):
        self.rundir = tempfile.mkdtemp(prefix="zk-run-")
        self.addCleanup(shutil.rmtree, self.rundir, True)
        self.logs = tempfile.mkdtemp(prefix="zk-logs-")
        self.addCleanup(shutil.rmtree, self.logs, True)
        self.log = os.path.join(self.logs, "door.log")
        self.trace = os.path.join(self.logs, "trace.txt")

    def env(self):
        # A page hook that cannot run: its message must reach the log, never the caller.
        return {"ZELKORAN_RUN_DIR": self.rundir, "ZELKORAN_LOG": self.log, "ZELKORAN_TRACE": self.trace + ":keys",
                "ZELKORAN_PAGE_HOOK": "/nonexistent/notifier"}

    def attach(self):
        term = Terminal([CONSOLE, "attach", "1"], clean_env(ZELKORAN_RUN_DIR=self.rundir, TERM="xterm"))
        self.addCleanup(term.kill)
        return term

    def page_from_console(self, run, typed=CALLER_TEXT, shown=CALLER_TEXT):
        """The caller pages with typed; the sysop attaches, sees shown and
        answers with the space bar; both type; the sysop's Esc ends it."""
        caller = run.caller
        caller.screen.wait(r"Reason to page sysop: \[", WAIT)
        if isinstance(typed, str):
            caller.type(typed + "\r")
        else:
            caller.send(typed + b"\r")
        sysop = self.attach()
        sysop.screen.wait(r"Yelling for the sysop \[", WAIT)
        sysop.screen.wait(re.escape(shown), WAIT)
        sysop.keys(" ")
        caller.screen.wait(r"Marta Vell is here to chat with you!", WAIT)
        sysop.keys("hello caller")
        caller.screen.wait(r"hello caller", WAIT)
        caller.type(" hi sysop")
        sysop.screen.wait(r"hello caller hi sysop", WAIT)
        sysop.keys("\x1b")
        caller.screen.wait(r"Thanks for calling!", WAIT)
        self.assertEqual(run.finish(), 0)
        caller.wait_closed(WAIT)
        return sysop

    def assert_nothing_of_the_sysops(self, run):
        got = bytes(run.caller.screen.raw)
        self.assertNotIn(ALT_SCREEN, got)
        for mark in STATUS_MARKS:
            self.assertNotIn(mark, got)
        self.assertNotIn(b"zelkoran:", got)
        self.assertNotIn(b"notifier", got)
        # Off the caller's line: in the log file, or on a standard error that
        # is a plain file of the package's.
        with open(self.log, encoding="utf-8") as f:
            told = f.read()
        if os.path.exists(run.errfile) and os.path.getsize(run.errfile):
            told += run.stderr()
        self.assertIn("page hook: cannot run /nonexistent/notifier", told)
        # Every key the caller typed is the caller's; the sysop's are the console's alone.
        with open(self.trace, encoding="latin-1") as f:
            keys = [line.split(None, 3)[3] for line in f if " keys " in line]
        sysop = [k for k in keys if k.startswith("sysop ")]
        caller = [k for k in keys if k.startswith("caller ")]
        self.assertEqual(len(sysop), 1 + len("hello caller") + 1, sysop)  # space, the greeting, Esc
        self.assertGreaterEqual(len(caller), len(CALLER_TEXT) + 1 + len(" hi sysop"), caller)

    def assert_node_clear(self, run):
        node = show_record(os.path.join(run.dir, "NODE.1"))
        self.assertEqual((node["Activity"], node["UserName"], node["UserLocation"]), (2, "", ""))

    def test_every_recipe_is_the_readmes(self):
        with open(README, encoding="utf-8") as f:
            readme = f.read()
        for name, (line, _) in RECIPES.items():
            self.assertIn(line, readme, name)
        self.assertNotIn(OLD_WWIV_STDIO[0], readme)

    def fresh_logs(self):
        for path in (self.log, self.trace):
            if os.path.exists(path):
                os.remove(path)

    def test_wwiv_other_exec_modes_and_door_sys(self):
        cases = [("WWIV none", "own", door32(2, "%H", 3600), "door32.sys", True),
                 ("WWIV SOCK_UNIX", "unix", door32(2, -1, 3600), "door32.sys", False),
                 ("WWIV DOOR.SYS", "wwiv-stdio", door_sys(seconds=3600), "DOOR.SYS", False)]
        for name, style, drop, drop_name, telnet in cases:
            with self.subTest(name):
                self.fresh_logs()
                run = Launcher(self, style, drop_name, drop, recipe(name), settings=SETTINGS, env=self.env(),
                               console=False, telnet=telnet)
                self.page_from_console(run)
                self.assert_nothing_of_the_sysops(run)
                self.assert_node_clear(run)
                if drop_name == "DOOR.SYS":
                    after = run.read_drop_file().split(b"\r\n")
                    self.assertEqual(after[14], b"20")
                    self.assertTrue(3600 - 120 <= int(after[17]) <= 3600, after[17])

    def test_wwiv_stdio_with_and_without_line_stdio(self):
        # WWIV names the caller's socket on line 2 and leaves it open while
        # it relays the pty; line 9 holds seconds, so the recipe takes %T.
        for name in ("WWIV STDIO", "WWIV STDIO bare"):
            with self.subTest(name):
                self.fresh_logs()
                run = Launcher(self, "wwiv-stdio", "door32.sys", door32(2, "%H", 3600), recipe(name),
                               settings=SETTINGS, env=self.env(), console=False)
                self.page_from_console(run)
                self.assert_nothing_of_the_sysops(run)
                self.assertEqual(run.read_drop_file(), run.drop_bytes)
                self.assert_node_clear(run)

    def test_enigma_socket_mode_with_a_pty_on_stdio_and_its_own_environment(self):
        run = Launcher(self, "enigma-socket", "DOOR32.SYS", door32(2, -1, 60, name="Oskar Brand"),
                       recipe("ENiGMA socket"), settings=SETTINGS, console=False,
                       env_only=enigma_env(self.rundir, self.log, self.trace))
        self.page_from_console(run)
        self.assert_nothing_of_the_sysops(run)
        self.assertEqual(bytes(run.pty_bytes), b"")  # no screen drawn where nobody sees it
        self.assert_node_clear(run)

    def test_wwiv_dorinfo_names_as_written_and_minutes(self):
        run = Launcher(self, "wwiv-stdio", "DORINFO1.DEF", dorinfo(minutes=45), recipe("WWIV DORINFO"),
                       settings=SETTINGS, env=self.env(), console=False)
        run.caller.screen.wait(r"Reason to page sysop: \[", WAIT)
        sysop = self.attach()
        sysop.screen.wait(r"Oskar de Brand", WAIT)  # the case as written
        sysop.screen.wait(r"Left: 4[45] ", WAIT)
        run.caller.hang_up()  # a hang-up clears the node too
        self.assertEqual(run.finish(), 0)
        self.assert_node_clear(run)
        self.assertEqual(run.read_drop_file(), run.drop_bytes)

    def test_enigma_stdio_mode_takes_utf8_and_cp437_typing(self):
        # A UTF-8 caller's "café" and a code page 437 caller's byte 82h both
        # reach the door as 82h; ENiGMA turns the door's 82h into UTF-8 é.
        run = Launcher(self, "enigma-stdio", "DOOR32.SYS", door32(2, -1, 60), recipe("ENiGMA stdio"),
                       settings=SETTINGS, console=False, env_only=enigma_env(self.rundir, self.log, self.trace))
        typed = b"caf\xc3\xa9 caf\x82 hums"  # as many keys as CALLER_TEXT
        sysop = self.page_from_console(run, typed=typed, shown="café café hums")
        self.assertIn("café café hums", run.caller.screen.text())
        self.assert_nothing_of_the_sysops(run)
        self.assertIn("café café hums", sysop.screen.text())



class NodesThatClear(unittest.TestCase):
    def test_hang_up_and_stop_signals_clear_the_node(self):
        for sig in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                run = Launcher(self, "unix", "door32.sys", door32(2, -1, 60),
                               ["--dropfile", "%F", "--line", "unix:%S"], settings=SETTINGS)
                run.caller.screen.wait(r"Reason to page sysop: \[", WAIT)
                node = show_record(os.path.join(run.dir, "NODE.1"))
                self.assertEqual((node["Activity"], node["UserName"]), (33, "Oskar Brand"))
                run.proc.send_signal(sig)
                self.assertEqual(run.finish(), 0)
                node = show_record(os.path.join(run.dir, "NODE.1"))
                self.assertEqual((node["Activity"], node["UserName"], node["UserLocation"]), (2, "", ""))


class OneRunPerNode(unittest.TestCase):
    def local(self, directory, node, *args, **env):
        """A local run of node in directory, from DOOR.SYS COM0:, as a finished process."""
        name = "door%d.sys" % node
        with open(os.path.join(directory, name), "wb") as f:
            f.write(door_sys(port="COM0:", node=node))
        return subprocess.run([DOOR, "--dropfile", name, *args], cwd=directory,
                              env=clean_env(ZELKORAN_CONSOLE="none", ZELKORAN_AUDIO="none", **env),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=30)

    def test_a_second_start_is_refused_and_sigkill_leaves_a_node_that_clears(self):
        run = Launcher(self, "unix", "door32.sys", door32(2, -1, 60), ["--dropfile", "%F", "--line", "unix:%S"],
                       settings=SETTINGS)
        run.caller.screen.wait(r"Reason to page sysop: \[", WAIT)
        def files():
            out = {}
            for n in sorted(os.listdir(run.dir)):
                if not n.endswith(".sock") and n != "door1.sys":
                    with open(os.path.join(run.dir, n), "rb") as f:
                        out[n] = f.read()
            return out
        before = files()
        other_run_dir = tempfile.mkdtemp(prefix="zk-run-")
        self.addCleanup(shutil.rmtree, other_run_dir, True)
        p = self.local(run.dir, 1, ZELKORAN_RUN_DIR=other_run_dir)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stderr.decode(), "zelkoran: node 1 is in use by process %d (%s)\n"
                         % (run.proc.pid, os.path.join(run.dir, "zelkoran.1.lock")))
        self.assertEqual(files(), before)  # nothing written
        self.assertEqual(show_record(os.path.join(run.dir, "NODE.1"))["Activity"], 33)

        # Killed outright: the record still names the caller, the lock is gone.
        run.proc.send_signal(signal.SIGKILL)
        run.proc.wait(10)
        self.assertEqual(show_record(os.path.join(run.dir, "NODE.1"))["UserName"], "Oskar Brand")
        # Node 2 lists node 1 as free, and node 1 starts again.
        with open(os.path.join(run.dir, "door2.sys"), "wb") as f:
            f.write(door_sys(port="COM0:", node=2))
        term = Terminal([DOOR, "--dropfile", "door2.sys", "2", "1"], clean_env(ZELKORAN_AUDIO="none", TERM="xterm"),
                        cwd=run.dir)
        self.addCleanup(term.kill)
        term.screen.wait(r"Marta Vell is here to chat with you!", WAIT)
        term.keys("\x01n")
        term.screen.wait(r"Zelkoran NodeStats", WAIT)
        term.screen.wait(r" 1 - No Caller - No Location", WAIT)
        term.screen.wait(r" 2 - Oskar Brand - Fenwick Harbour", WAIT)
        term.keys("\x1b")
        self.assertEqual(term.finish(), 100)
        node2 = show_record(os.path.join(run.dir, "NODE.2"))
        self.assertEqual((node2["Activity"], node2["UserName"]), (2, ""))


if __name__ == "__main__":
    unittest.main()
