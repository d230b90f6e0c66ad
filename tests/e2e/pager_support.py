"""Shared pieces of the pager's end-to-end runs: a sample BBS whose node 1
has a remote caller, the door as a process on a pty (the sysop's terminal,
read into a pyte screen), and a caller who connects to the door's
tcp-listen line and speaks telnet, with a pyte screen of its own."""
import json
import os
import re
import select
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import pexpect
import pyte

BIN = os.environ.get("ZK_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
DOOR = os.path.join(BIN, "zelkoran")
REC = os.path.join(BIN, "zelkoran-rec")
ROWS, COLS = 25, 80

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
AGREED = {0, 1, 3}  # binary, echo, suppress go-ahead


def rec(*args):
    return subprocess.run([REC, *args], check=True, capture_output=True, timeout=30).stdout


class Bbs:
    """CONFIG.1 and SXDOOR.1 of a BBS whose work directory is the directory
    itself; node 1's caller is remote on COM1 with an ANSI terminal."""

    def __init__(self, **door):
        self.dir = tempfile.mkdtemp(prefix="zk-pager-")
        rec("new", "config", self.path("CONFIG.1"), "SysopName=Marta Vell", "ComPort=1", "NodeCount=1",
            "WorkDirectory=" + self.dir, "CaptureDirectory=" + self.dir,
            "StatusForeground=15", "StatusBackground=1", "StatusPagingForeground=14")
        fields = {"UserName": "Oskar Brand", "UserLocation": "Fenwick Harbour", "SecondsLeft": 3600,
                  "SecurityLevel": 20, "GraphicsText": "ANS", "LocalMode": 0, "StatusLineOn": 1,
                  "BaudRate": 38400, "SysopAvailable": 1, "PageLength": 24}
        fields.update(door)
        rec("new", "door", self.path("SXDOOR.1"), *["%s=%s" % kv for kv in fields.items()])

    def path(self, name):
        return os.path.join(self.dir, name)

    def exists(self, name):
        return os.path.exists(self.path(name))

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def show(self, name):
        return json.loads(rec("show", self.path(name)))

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Screen:
    """A pyte screen fed from a background reader; waits for text on it."""

    def __init__(self):
        self.screen = pyte.Screen(COLS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        self.closed = False
        self.cv = threading.Condition()

    def feed(self, data):
        with self.cv:
            self.raw += data
            self.stream.feed(data)
            self.cv.notify_all()

    def close(self):
        with self.cv:
            self.closed = True
            self.cv.notify_all()

    def text(self):
        return "\n".join(line.rstrip() for line in self.screen.display)

    def wait(self, pattern, timeout=20):
        """Waits until the screen shows text matching the pattern."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cv:
            while not rx.search(self.text()):
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError("no %r on the screen:\n%s" % (pattern, self.text()))
                self.cv.wait(min(left, 0.2))

    def find(self, text):
        """Row and column of the last place the text is shown, or None."""
        with self.cv:
            for y in range(ROWS - 1, -1, -1):
                x = self.screen.display[y].rfind(text)
                if x >= 0:
                    return y, x
        return None

    def colours(self, text):
        """(foreground, background, bold) of each character of the text
        where it is last shown."""
        at = self.find(text)
        assert at, "%r is not on the screen:\n%s" % (text, self.text())
        y, x = at
        with self.cv:
            row = self.screen.buffer[y]
            return [(row[x + i].fg, row[x + i].bg, row[x + i].bold) for i in range(len(text))]


class Door:
    """The door for node 1 on a pty of 25 x 80, its caller line listening on
    a free port of 127.0.0.1 with telnet. Standard error goes to a file."""

    def __init__(self, bbs, args=("1",), env=None):
        self.bbs = bbs
        self.errfile = bbs.path("stderr.txt")
        e = {k: v for k, v in os.environ.items() if not k.startswith("ZELKORAN_") and k != "SYSTEM"}
        e.update({"SYSTEM": bbs.dir, "ZELKORAN_COM1": "tcp-listen:127.0.0.1:0,telnet",
                  "ZELKORAN_AUDIO": "none", "TERM": "xterm", "ZK_ERR": self.errfile})
        e.update(env or {})
        self.child = pexpect.spawn("/bin/sh", ["-c", 'exec "$0" "$@" 2>"$ZK_ERR"', DOOR, *args],
                                   env=e, cwd=bbs.dir, dimensions=(ROWS, COLS), timeout=30)
        self.screen = Screen()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = self.child.read_nonblocking(65536, timeout=None)
            except (pexpect.EOF, OSError):
                break
            self.screen.feed(data)
        self.screen.close()

    def stderr(self):
        try:
            with open(self.errfile, encoding="latin-1") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def port(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            m = re.search(r"waiting for a caller on 127\.0\.0\.1:(\d+)", self.stderr())
            if m:
                return int(m.group(1))
            time.sleep(0.05)
        raise AssertionError("the door did not listen: %r" % self.stderr())

    def keys(self, data):
        """Keys the sysop types."""
        self.child.send(data)

    def cmdline(self):
        with open("/proc/%d/cmdline" % self.child.pid, "rb") as f:
            return f.read()

    def finish(self, timeout=60):
        """The exit code, once the door has ended."""
        self.reader.join(timeout)
        self.child.close()
        if self.child.exitstatus is not None:
            return self.child.exitstatus
        return -(self.child.signalstatus or 1)

    def kill(self):
        if self.child.isalive():
            self.child.terminate(force=True)
        self.reader.join(5)


class Caller:
    """A telnet client on the door's line: agrees to binary, echo and
    suppress go-ahead, refuses every other option, and feeds the data to its
    own screen."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.screen = Screen()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        pending = b""
        while True:
            try:
                r, _, _ = select.select([self.sock], [], [], 0.5)
                if not r:
                    continue
                chunk = self.sock.recv(65536)
            except OSError:
                break
            if not chunk:
                break
            data, pending = self._telnet(pending + chunk)
            if data:
                self.screen.feed(data)
        self.screen.close()

    def _telnet(self, buf):
        out = bytearray()
        i = 0
        while i < len(buf):
            b = buf[i]
            if b != IAC:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(buf):
                break
            cmd = buf[i + 1]
            if cmd == IAC:
                out.append(IAC)
                i += 2
            elif cmd in (DO, DONT, WILL, WONT):
                if i + 2 >= len(buf):
                    break
                opt = buf[i + 2]
                if cmd == DO:
                    self._send_raw(bytes([IAC, WILL if opt in AGREED else WONT, opt]))
                elif cmd == WILL:
                    self._send_raw(bytes([IAC, DO if opt in AGREED else DONT, opt]))
                i += 3
            elif cmd == SB:
                end = buf.find(bytes([IAC, SE]), i)
                if end < 0:
                    break
                i = end + 2
            else:
                i += 2
        return bytes(out), buf[i:]

    def _send_raw(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            pass

    def type(self, text):
        """Keys the caller types; a telnet client sends Enter as CR NUL."""
        data = text.encode("latin-1").replace(b"\xff", b"\xff\xff").replace(b"\r", b"\r\0")
        self._send_raw(data)

    def hang_up(self):
        self.sock.close()

    def wait_closed(self, timeout=30):
        self.reader.join(timeout)
        assert not self.reader.is_alive(), "the door did not close the line"


def start(test, bbs, args=("1",)):
    """The door on that BBS and a caller on its line, both ended when the
    test is over."""
    door = Door(bbs, args)
    test.addCleanup(door.kill)
    caller = Caller(door.port())
    test.addCleanup(caller.hang_up)
    return door, caller
