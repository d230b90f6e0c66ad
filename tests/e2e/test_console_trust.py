"""Trust at the console's boundaries, with the real door, the real console
tool and its browser bridge: wrong-typed and unknown messages are answered
with an error naming the field while the door, the tool and the caller's
echo go on; a console's key flood is bounded and a stop signal still ends
the run at once; the browser console answers with idle connections and
open WebSockets around it and checks the Host; a huge telnet
subnegotiation types nothing; the page hook touches nothing of the
caller's and its whole group is gone after 30 s; and, as root, with two
throwaway accounts, the tool refuses run directories and sockets that are
not the sysop's."""
import base64
import grp
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from harness import (BIN, DOOR, Bbs, Caller, ConsoleLink, HeadlessDoor, Terminal, WebSocket, clean_env,
                     door_env, pager_bbs, sanitized)

CONSOLE = os.path.join(BIN, "zelkoran-console")
LINE = "tcp-listen:127.0.0.1:0,telnet"
SPACE = 0x3920


class Node:
    """A headless door on node 1 at the reason prompt, its telnet caller and
    its console socket in a run directory of the test's own."""

    def __init__(self, test, **env):
        self.rundir = tempfile.mkdtemp(prefix="zk-run-")
        os.rmdir(self.rundir)  # the door makes it
        test.addCleanup(shutil.rmtree, self.rundir, True)
        self.bbs = Bbs.for_test(test, node="1", remote=True, config={"NodeCount": 1}, SysopAvailable=1,
                                PageLength=24)
        self.door = HeadlessDoor(self.bbs, LINE, ZELKORAN_RUN_DIR=self.rundir, **env)
        test.addCleanup(self.door.kill)
        self.caller = Caller(self.door.listen_port())
        test.addCleanup(self.caller.hang_up)
        self.caller.screen.wait(r"Reason to page sysop: \[")
        self.sock = os.path.join(self.rundir, "node1.sock")

    def console(self, test):
        link = ConsoleLink(self.sock)
        test.addCleanup(link.close)
        link.wait(lambda m: m["type"] == "status", "status")
        return link


def is_error(field):
    return lambda m: m["type"] == "error" and m.get("field") == field


class WrongMessages(unittest.TestCase):
    # What a member of the console group (or a fuzzer) might send, and the
    # field the one error names.
    CASES = [
        (b'{"type":"attach","readOnly":"yes"}', "readOnly"),
        (b'{"type":"attach","term":5}', "term"),
        (b'{"type":"attach","sound":[]}', "sound"),
        (b'{"type":"attach","readOnly":null}', "readOnly"),
        (b'{"type":"keys","data":{"a":1}}', "data"),
        (b'{"type":"keys","data":"%%%"}', "data"),
        (b'{"type":"key","word":-1}', "word"),
        (b'{"type":"key","word":1e99}', "word"),
        (b'{"type":"hello","version":"one"}', "version"),
        (b'{"type":"reboot"}', "type"),
        (b'{"type":["attach"]}', "type"),
        (b'{"node":1}', "type"),
        (b'"attach"', None),
    ]

    def test_a_table_of_wrong_messages_to_a_running_door(self):
        node = Node(self)
        link = node.console(self)
        for line, field in self.CASES:
            with self.subTest(line=line):
                link.send_line(line)
                link.wait(is_error(field), "error naming %s" % field)
                link.send(type="status")
                link.wait(lambda m: m["type"] == "status", "status after it")
        link.send(type="hello", version=2)
        err = link.wait(lambda m: m["type"] == "error", "the door's word on the version")
        self.assertIn("version 1, not 2", err["message"])
        # None of it attached the console: its keys still do nothing.
        link.send(type="keys", data=base64.b64encode(b"zz").decode())
        # A line that is not JSON ends that connection only.
        other = node.console(self)
        link.send_line(b'{"type":"attach",')
        self.assertTrue(link.closed())
        other.send(type="status")
        other.wait(lambda m: m["type"] == "status", "status on the other console")
        self.assertIsNone(node.door.proc.poll())
        node.caller.type("still here")
        node.caller.screen.wait(r"Reason to page sysop: \[still here")
        self.assertNotIn("zz", node.caller.screen.text())

    def test_a_table_of_wrong_messages_to_the_browser_bridge(self):
        node = Node(self)
        server = subprocess.Popen([CONSOLE, "--http", "127.0.0.1:0"], stdout=subprocess.PIPE, text=True,
                                  env=clean_env(ZELKORAN_RUN_DIR=node.rundir))
        self.addCleanup(server.stdout.close)
        self.addCleanup(server.wait)
        self.addCleanup(server.terminate)
        m = re.match(r"open http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})$", server.stdout.readline().strip())
        port, token = int(m.group(1)), m.group(2)
        ws = WebSocket(port, "/ws?token=" + token)
        self.addCleanup(ws.close)
        self.assertEqual(ws.status, 101)
        ws.wait(lambda m: m["type"] == "status" and m["node"] == 1, "node 1's status")
        for text, field in [('{"type":"attach","node":"x"}', "node"), ('{"type":"attach","node":256}', "node"),
                            ('{"type":"answer","node":0}', "node"), ('{"type":"keys","data":5}', "data"),
                            ('{"type":"key","word":"F1"}', "word"), ('{"type":"detach"}', "type"),
                            ('{"type":"shell"}', "type"), ('[]', None), ('not json', None)]:
            with self.subTest(text=text):
                ws.send_text(text)
                ws.wait(is_error(field), "error naming %s" % field)
        self.assertIsNone(server.poll())
        self.assertIsNone(node.door.proc.poll())
        ws.send_text('{"type":"attach","node":1}')
        ws.wait(lambda m: m["type"] == "screen" and m["full"] and m["node"] == 1, "node 1's screen")
        ws.send_text('{"type":"keys","data":"%s"}' % base64.b64encode(b"by page").decode())
        node.caller.screen.wait(r"Reason to page sysop: \[by page")


def peak_resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))


class KeyFlood(unittest.TestCase):
    def test_two_million_console_keys_then_a_stop_signal(self):
        # AddressSanitizer keeps freed memory for a while: not here.
        node = Node(self, ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=1"])))
        link = node.console(self)
        link.send(type="attach")
        node.caller.type("help\r")
        node.caller.screen.wait(r"Yelling for the sysop")
        link.send(type="key", word=SPACE)
        node.caller.screen.wait(r"is here to chat with you!")
        # Under AddressSanitizer only what the flood adds is the door's.
        before = peak_resident_kb(node.door.proc.pid) if sanitized() else 0
        chunk = ('{"type":"keys","data":"%s"}' % base64.b64encode(b"x" * 4000).decode()).encode()
        link.sock.settimeout(30)
        for _ in range(2_000_000 // 4000):
            link.send_line(chunk)
        link.wait(lambda m: m["type"] == "error" and "keys refused" in m["message"], "a refusal")
        self.assertLess(peak_resident_kb(node.door.proc.pid) - before, 32 * 1024)
        started = time.monotonic()
        node.door.proc.send_signal(signal.SIGTERM)
        self.assertEqual(node.door.finish(10), 0)
        self.assertLess(time.monotonic() - started, 1.0)
        self.assertEqual(node.bbs.show("SXDOOR.1")["CarrierLost"], 1)  # the records were written
        node.caller.wait_closed()


class BrowserServesEveryone(unittest.TestCase):
    def get(self, url, host=None):
        req = urllib.request.Request(url, headers={"Host": host} if host else {})
        try:
            with urllib.request.urlopen(req, timeout=10) as r:
                return r.status, r.headers
        except urllib.error.HTTPError as e:
            return e.code, e.headers

    def test_idle_connections_and_open_websockets_lock_nobody_out(self):
        rundir = tempfile.mkdtemp(prefix="zk-run-")
        self.addCleanup(shutil.rmtree, rundir, True)
        server = subprocess.Popen([CONSOLE, "--http", "127.0.0.1:0"], stdout=subprocess.PIPE, text=True,
                                  env=clean_env(ZELKORAN_RUN_DIR=rundir))
        self.addCleanup(server.stdout.close)
        self.addCleanup(server.wait)
        self.addCleanup(server.terminate)
        m = re.match(r"open (http://127\.0\.0\.1:(\d+)/)\?token=([0-9a-f]{32})$", server.stdout.readline().strip())
        base, port, token = m.group(1), int(m.group(2)), m.group(3)
        page = base + "?token=" + token
        idle = []
        for _ in range(16):
            s = socket.create_connection(("127.0.0.1", port))
            self.addCleanup(s.close)
            idle.append(s)
        slow = socket.create_connection(("127.0.0.1", port))  # headers begun, never finished
        self.addCleanup(slow.close)
        slow.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        for _ in range(12):
            ws = WebSocket(port, "/ws?token=" + token)
            self.addCleanup(ws.close)
            self.assertEqual(ws.status, 101)
        started = time.monotonic()
        status, headers = self.get(page)
        self.assertLess(time.monotonic() - started, 1.0)
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Security-Policy"], "default-src 'self'; connect-src 'self'")
        self.assertEqual(headers["Referrer-Policy"], "no-referrer")
        self.assertEqual(self.get(page, host="localhost:%d" % port)[0], 200)
        for host in ("evil.example:%d" % port, "127.0.0.1:1", "127.0.0.1"):
            self.assertEqual(self.get(page, host=host)[0], 403, host)
        evil = WebSocket(port, "/ws?token=" + token, host="evil.example:%d" % port)
        evil.close()
        self.assertNotEqual(evil.status, 101)
        # The slow client's headers are not waited for past their time:
        # at most an answer, then the end of the connection.
        slow.settimeout(15)
        while slow.recv(4096):
            pass


class TelnetSubnegotiation(unittest.TestCase):
    def test_a_17000_byte_subnegotiation_types_nothing(self):
        node = Node(self)
        node.caller.send(b"\xff\xfa\x18" + b"A" * 17000 + b"\xff\xf0")
        started = time.monotonic()
        node.caller.type("k")
        node.caller.screen.wait(r"Reason to page sysop: \[k", timeout=5)
        self.assertLess(time.monotonic() - started, 1.0)
        self.assertNotIn("AAA", node.caller.screen.text())


def group_alive(pgid):
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open("/proc/%s/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[2]) == pgid and fields[0] != "Z":
                return True
    return False


class PageHookBox(unittest.TestCase):
    def test_the_hook_with_the_caller_on_stdio(self):
        work = tempfile.mkdtemp(prefix="zk-hook-")
        self.addCleanup(shutil.rmtree, work, True)
        hook = os.path.join(work, "hook")
        pidfile = os.path.join(work, "pid")
        with open(hook, "w") as f:
            f.write('#!/bin/sh\necho $$ > "%s.tmp" && mv "%s.tmp" "%s"\necho HOOK-OUT\necho HOOK-ERR >&2\n'
                    '(sleep 300; echo LATE >&2) &\nexec sleep 300\n' % (pidfile, pidfile, pidfile))
        os.chmod(hook, 0o755)
        bbs = pager_bbs(self)
        env = door_env(bbs, ZELKORAN_COM1="stdio", ZELKORAN_CONSOLE="none", ZELKORAN_PAGE_HOOK=hook)
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        # As a BBS hands a caller over on a socket: standard input, output and error.
        door = subprocess.Popen([DOOR, "1"], env=env, cwd=bbs.dir, stdin=theirs, stdout=theirs, stderr=theirs)
        self.addCleanup(lambda: door.poll() is None and door.kill())
        theirs.close()
        seen = b""
        ours.settimeout(0.2)

        def read_for(seconds, until=None):
            nonlocal seen
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline and not (until and until in seen):
                try:
                    chunk = ours.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    return False
                seen += chunk
            return True

        read_for(20, b"Reason to page sysop")
        ours.sendall(b"anyone\r")
        page_began = time.monotonic()
        deadline = page_began + 20
        while not os.path.exists(pidfile) and time.monotonic() < deadline:
            read_for(0.1)
        with open(pidfile) as f:
            pgid = int(f.read())
        self.assertTrue(group_alive(pgid))
        read_for(1)
        door.send_signal(signal.SIGTERM)
        self.assertEqual(door.wait(10), 0)
        # The caller's connection closes with the door, though the hook runs on.
        self.assertFalse(read_for(5), "the caller's line stayed open after the door ended")
        self.assertTrue(group_alive(pgid))
        for text in (b"HOOK-OUT", b"HOOK-ERR", b"LATE"):
            self.assertNotIn(text, seen)
        while time.monotonic() < page_began + 35:
            time.sleep(0.2)
        self.assertFalse(group_alive(pgid), "the hook's group outlived its 30 s")


ROOT = os.geteuid() == 0 and shutil.which("useradd") and shutil.which("setpriv")
PLANTED = r"""
import socket, sys, threading
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
print("ready", flush=True)
def serve(c):
    # What a door would say, with escape sequences in the caller's name.
    try:
        c.sendall(b'{"type":"hello","version":1,"node":1,"pid":1}\n'
                  b'{"type":"status","node":1,"caller":"\\u001b]0;owned\\u0007\\u001b[2J","activity":"waiting"}\n')
        while True:
            d = c.recv(4096)
            if not d:
                return
            with open(sys.argv[2], "ab") as f:
                f.write(d)
    except OSError:
        return
while True:
    threading.Thread(target=serve, args=(s.accept()[0],), daemon=True).start()
"""


@unittest.skipUnless(ROOT, "needs root, useradd and setpriv for throwaway accounts")
class OtherAccounts(unittest.TestCase):
    """The sysop and another local user, both throwaway accounts made for
    each test and removed after it."""
    made = 0

    def account(self, role):
        OtherAccounts.made += 1
        name = "zk%s%d_%d" % (role, os.getpid() % 100000, OtherAccounts.made)
        subprocess.run(["useradd", "-M", "-N", "-s", "/usr/sbin/nologin", name], check=True, timeout=30)
        self.addCleanup(subprocess.run, ["userdel", name], timeout=30)
        return pwd.getpwnam(name)

    def as_user(self, user, *argv):
        """argv run as that user with its groups (setpriv execs it: no process between)."""
        return ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid, "--init-groups", "--", *argv]

    def setUp(self):
        self.sysop = self.account("sys")
        self.other = self.account("oth")
        self.got = tempfile.mktemp(prefix="zk-planted-")
        self.addCleanup(lambda: os.path.exists(self.got) and os.unlink(self.got))

    def plant(self, dir, mode=0o755, server=None):
        """dir made by the other user, with a socket of theirs (or server's)
        that answers as a door would and keeps every byte anyone sends it."""
        subprocess.run(self.as_user(self.other, "mkdir", "-m", "%o" % mode, dir), check=True, timeout=30)
        self.addCleanup(shutil.rmtree, dir, True)
        p = subprocess.Popen(self.as_user(server or self.other, "/usr/bin/python3", "-c", PLANTED,
                                          os.path.join(dir, "node1.sock"), self.got), stdout=subprocess.PIPE, text=True)
        self.addCleanup(p.stdout.close)
        self.addCleanup(p.wait)
        self.addCleanup(p.kill)
        self.assertEqual(p.stdout.readline().strip(), "ready")

    def tool(self, *args, **env):
        """The console tool as the sysop, in an environment of only these."""
        base = {"PATH": "/usr/bin:/bin", "TERM": "xterm", "HOME": "/"}
        base.update(env)
        return self.as_user(self.sysop, "env", "-i", *("%s=%s" % kv for kv in base.items()), CONSOLE, *args)

    def assertNothingReachedThePlantedSocket(self):
        time.sleep(0.3)
        self.assertFalse(os.path.exists(self.got), "the planted socket received something")

    def assertRefused(self, env, dir):
        lst = subprocess.run(self.tool("list", **env), capture_output=True, text=True, timeout=30)
        self.assertEqual(lst.returncode, 1, lst)
        self.assertIn(dir, lst.stderr)
        self.assertIn("owner " + self.other.pw_name, lst.stderr)
        term = Terminal(self.tool("attach", "1", **env), clean_env())
        self.addCleanup(term.kill)
        term.screen.wait(re.escape(dir))
        term.keys("editor-password\r")
        self.assertEqual(term.finish(10), 1)
        self.assertIn(self.other.pw_name, "".join(term.screen.rows()))
        self.assertNothingReachedThePlantedSocket()

    def test_a_planted_fallback_directory_is_refused(self):
        dir = "/tmp/zelkoran-%d" % self.sysop.pw_uid  # the sysop has no XDG_RUNTIME_DIR
        shutil.rmtree(dir, True)
        self.plant(dir)
        self.assertRefused({}, dir)

    def test_a_run_directory_of_another_owner_is_refused(self):
        dir = tempfile.mktemp(prefix="zk-run-other-")
        self.plant(dir)
        self.assertRefused({"ZELKORAN_RUN_DIR": dir}, dir)

    def test_a_socket_another_user_serves_in_the_sysops_directory_is_refused(self):
        dir = tempfile.mktemp(prefix="zk-run-sysop-")
        self.plant(dir, 0o777)
        os.chmod(os.path.join(dir, "node1.sock"), 0o777)  # anyone may connect
        os.chown(dir, self.sysop.pw_uid, -1)
        os.chmod(dir, 0o700)  # the sysop's own now, but not the socket in it
        lst = subprocess.run(self.tool("list", ZELKORAN_RUN_DIR=dir), capture_output=True, text=True, timeout=30)
        self.assertIn("served by %s, not by the run directory's owner %s" % (self.other.pw_name, self.sysop.pw_name),
                      lst.stderr)
        self.assertNotIn("\x1b", lst.stdout + lst.stderr)
        self.assertNothingReachedThePlantedSocket()

    def test_a_group_directory_is_served_by_its_members_only(self):
        group = "zkgrp%d_%d" % (os.getpid() % 100000, OtherAccounts.made)
        subprocess.run(["groupadd", group], check=True, timeout=30)
        self.addCleanup(subprocess.run, ["groupdel", group], timeout=30)
        for user in (self.sysop, self.other):
            subprocess.run(["usermod", "-aG", group, user.pw_name], check=True, timeout=30)
        outsider = self.account("out")
        # The door's account (the other user here) serves its group's directory.
        dir = tempfile.mktemp(prefix="zk-run-group-")
        self.plant(dir, 0o755)
        os.chown(dir, -1, grp.getgrnam(group).gr_gid)
        os.chmod(dir, 0o2770)
        os.chmod(os.path.join(dir, "node1.sock"), 0o770)
        lst = subprocess.run(self.tool("list", ZELKORAN_RUN_DIR=dir, ZELKORAN_CONSOLE_GROUP=group),
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(lst.returncode, 0, lst)
        self.assertIn("^[]0;owned^G^[[2J", lst.stdout)  # the peer's text, its controls shown
        self.assertNotIn("\x1b", lst.stdout)
        # Without the group named, the same directory is not the sysop's.
        lst = subprocess.run(self.tool("list", ZELKORAN_RUN_DIR=dir), capture_output=True, text=True, timeout=30)
        self.assertIn("is not yours", lst.stderr)
        # A socket of someone outside the group in it is refused.
        os.unlink(self.got) if os.path.exists(self.got) else None
        other_dir = tempfile.mktemp(prefix="zk-run-group-")
        self.plant(other_dir, 0o777, server=outsider)
        os.chown(other_dir, -1, grp.getgrnam(group).gr_gid)
        os.chmod(other_dir, 0o2770)
        os.chmod(os.path.join(other_dir, "node1.sock"), 0o777)
        lst = subprocess.run(self.tool("list", ZELKORAN_RUN_DIR=other_dir, ZELKORAN_CONSOLE_GROUP=group),
                             capture_output=True, text=True, timeout=30)
        self.assertIn("served by " + outsider.pw_name, lst.stderr)
        self.assertNothingReachedThePlantedSocket()


if __name__ == "__main__":
    unittest.main()
