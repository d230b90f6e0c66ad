"""What every end-to-end test shares: where the programs are (the build
directory CTest passes in ZK_BUILD_DIR and ZK_BIN), an environment without
the caller's own settings, the records tool, a sample BBS on disk, a
program on a pseudo-terminal read into a pyte screen, the door on such a
terminal or headless with its standard error read line by line, and
callers on the door's TCP line, plain or speaking telnet."""
import atexit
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

# Programs: the door and its tools in ZK_BIN, the test programs in
# ZK_BUILD_DIR/tests. Run by hand without CTest, the default preset's
# directories next to this file (never the working directory).
_SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD_DIR = os.path.abspath(os.environ.get("ZK_BUILD_DIR") or os.path.join(_SOURCE, "build", "default"))
BIN = os.path.abspath(os.environ.get("ZK_BIN") or os.path.join(_SOURCE, "build"))


DOOR = os.path.join(BIN, "zelkoran")
REC = os.path.join(BIN, "zelkoran-rec")
TUNE = os.path.join(BIN, "zelkoran-tune")
PROBE = os.path.join(BUILD_DIR, "tests", "zk_lineprobe")
PCDEMO = os.path.join(BUILD_DIR, "tests", "zk_pcdemo")
MUSICRENDER = os.path.join(BUILD_DIR, "tests", "zk_musicrender")

ROWS, COLS = 25, 80


def clean_env(**extra):
    """This process's environment without any ZELKORAN_ setting and without
    SYSTEM, so a developer's own settings never reach a test, with a run
    directory for console sockets of this test program's own; then extra."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZELKORAN_") and k != "SYSTEM"}
    env["ZELKORAN_RUN_DIR"] = _own_run_dir()
    env.update({k: str(v) for k, v in extra.items()})
    return env


_RUN_DIRS = []


def _own_run_dir():
    if not _RUN_DIRS:
        _RUN_DIRS.append(run_dir())
    return _RUN_DIRS[0]


# Records -------------------------------------------------------------------

def rec_run(*args):
    """The records tool with these arguments, as a finished process (text)."""
    return subprocess.run([REC, *args], capture_output=True, text=True, timeout=30)


def rec(*args):
    """The records tool's output; a refusal fails the test."""
    r = rec_run(*args)
    if r.returncode != 0:
        raise AssertionError("zelkoran-rec %s: %s" % (" ".join(args), r.stderr.strip()))
    return r.stdout


def assignments(fields):
    return ["%s=%s" % kv for kv in fields.items()]


def new_record(kind, path, fields=None):
    """A new record file of the kind (door, config, node) with the fields."""
    rec("new", kind, path, *assignments(fields or {}))


def set_record(path, fields):
    rec("set", path, *assignments(fields))


def show_record(path):
    return json.loads(rec("show", path))


# A BBS on disk -------------------------------------------------------------

SYSOP = "Marta Vell"
CALLER = "Oskar Brand"


class Bbs:
    """A BBS in a temporary directory that is also its work and capture
    directory: CONFIG.<node> and SXDOOR.<node> for a caller of an ANSI
    terminal, local or (remote=True) on COM1. The config and door fields
    given replace or add to the sample's."""

    def __init__(self, node="1", remote=False, config=None, **door):
        self.dir = tempfile.mkdtemp(prefix="zk-e2e-")
        self.node = str(node)
        cfg = {"SysopName": SYSOP, "WorkDirectory": self.dir, "CaptureDirectory": self.dir,
               "StatusForeground": 15, "StatusBackground": 1, "StatusPagingForeground": 14}
        if remote:
            cfg["ComPort"] = 1
        cfg.update(config or {})
        new_record("config", self.path("CONFIG." + self.node), cfg)
        fields = {"UserName": CALLER, "UserLocation": "Fenwick Harbour", "SecondsLeft": 3600,
                  "SecurityLevel": 20, "GraphicsText": "ANS", "LocalMode": 0 if remote else 1,
                  "StatusLineOn": 1, "BaudRate": 38400}
        fields.update(door)
        new_record("door", self.path("SXDOOR." + self.node), fields)

    @classmethod
    def for_test(cls, test, *args, **kw):
        """A BBS removed when the test is over."""
        bbs = cls(*args, **kw)
        test.addCleanup(bbs.cleanup)
        return bbs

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

    def files(self):
        return sorted(os.listdir(self.dir))

    def set(self, name, **fields):
        set_record(self.path(name), fields)

    def show(self, name):
        return show_record(self.path(name))

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def pager_bbs(test=None, **door):
    """The pager's BBS: node 1 of one, its caller remote on COM1, the sysop
    available; removed when the test (if given) is over."""
    fields = {"SysopAvailable": 1, "PageLength": 24}
    fields.update(door)
    bbs = Bbs(remote=True, config={"NodeCount": 1}, **fields)
    if test is not None:
        test.addCleanup(bbs.cleanup)
    return bbs


# Screens -------------------------------------------------------------------

class Screen:
    """A pyte screen fed from a background reader, with every byte it was
    fed kept in raw; waits for what it shows."""

    def __init__(self, rows=ROWS, cols=COLS):
        self.screen = pyte.Screen(cols, rows)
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

    def resize(self, rows, cols):
        """A fresh screen of the new size, as a terminal window that was resized."""
        with self.cv:
            self.screen.resize(rows, cols)
            self.screen.reset()

    def text(self):
        with self.cv:
            return "\n".join(line.rstrip() for line in self.screen.display)

    def rows(self):
        with self.cv:
            return [line.rstrip() for line in self.screen.display]

    def wait_until(self, predicate, what, timeout=20):
        """Waits until predicate() holds, checked after each feed."""
        deadline = time.monotonic() + timeout
        with self.cv:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError("no %s on the screen:\n%s" % (what, self.text()))
                self.cv.wait(min(left, 0.2))

    def wait(self, pattern, timeout=20):
        """Waits until the screen shows text matching the pattern."""
        rx = re.compile(pattern)
        self.wait_until(lambda: rx.search(self.text()), repr(pattern), timeout)

    def wait_raw(self, pattern, timeout=20):
        """Waits for bytes matching the pattern among those fed; the match."""
        rx = re.compile(pattern)
        found = []

        def seen():
            m = rx.search(self.raw)
            if m:
                found.append(m)
            return m
        try:
            self.wait_until(seen, repr(pattern), timeout)
        except AssertionError:
            raise AssertionError("no %r among the bytes: %r" % (pattern, self.raw[-2000:])) from None
        return found[-1]

    def find(self, text):
        """Row and column of the last place the text is shown, or None."""
        with self.cv:
            for y in range(self.screen.lines - 1, -1, -1):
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


class Terminal:
    """A program on a pseudo-terminal of rows x cols, what it writes read
    into a Screen in the background; keys sent as a terminal sends them.
    With errfile, its standard error goes to that file instead."""

    def __init__(self, argv, env, cwd=None, rows=ROWS, cols=COLS, errfile=None):
        self.errfile = errfile
        if errfile:
            env = dict(env, ZK_ERR=errfile)
            argv = ["/bin/sh", "-c", 'exec "$0" "$@" 2>"$ZK_ERR"', *argv]
        self.child = pexpect.spawn(argv[0], list(argv[1:]), env=env, cwd=cwd, dimensions=(rows, cols),
                                   timeout=30)
        self.screen = Screen(rows, cols)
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

    def keys(self, data):
        """Keys typed at the terminal."""
        self.child.send(data)

    def resize(self, rows, cols):
        """The terminal window resized: a fresh screen, then the program told."""
        self.screen.resize(rows, cols)
        self.child.setwinsize(rows, cols)

    def stderr(self):
        try:
            with open(self.errfile, encoding="latin-1") as f:
                return f.read()
        except (FileNotFoundError, TypeError):
            return ""

    def cmdline(self):
        with open("/proc/%d/cmdline" % self.child.pid, "rb") as f:
            return f.read()

    def finish(self, timeout=60):
        """The exit code (minus the signal number if killed), once the program
        has ended and its last output is on the screen."""
        self.reader.join(timeout)
        self.child.close()
        if self.child.exitstatus is not None:
            return self.child.exitstatus
        return -(self.child.signalstatus or 1)

    def kill(self):
        if self.child.isalive():
            self.child.terminate(force=True)
        self.reader.join(5)


def run_dir():
    """A directory of its own for a door's console socket, so that doors of
    tests running side by side on the same node never meet; removed when
    the test program ends."""
    path = tempfile.mkdtemp(prefix="zk-run-")
    atexit.register(shutil.rmtree, path, True)
    return path


def door_env(bbs, **extra):
    """The door's environment for that BBS (SYSTEM unset without one):
    silent, an xterm for a console, a run directory of its own; then extra."""
    env = clean_env(ZELKORAN_AUDIO="none", TERM="xterm", ZELKORAN_RUN_DIR=run_dir())
    if bbs is not None:
        env["SYSTEM"] = bbs.dir
    env.update({k: str(v) for k, v in extra.items()})
    return env


class Door(Terminal):
    """The door on a pty (the sysop's terminal) for the BBS, by default with
    its caller line listening on a free port of 127.0.0.1 with telnet and
    its standard error in a file of the BBS directory."""

    def __init__(self, bbs, args=("1",), env=None, com1="tcp-listen:127.0.0.1:0,telnet", rows=ROWS, cols=COLS):
        self.bbs = bbs
        e = door_env(bbs, ZELKORAN_COM1=com1)
        e.update(env or {})
        super().__init__([DOOR, *args], e, cwd=bbs.dir, rows=rows, cols=cols, errfile=bbs.path("stderr.txt"))

    def port(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            m = re.search(r"waiting for a caller on 127\.0\.0\.1:(\d+)", self.stderr())
            if m:
                return int(m.group(1))
            time.sleep(0.05)
        raise AssertionError("the door did not listen: %r" % self.stderr())


def run_to_end(argv, env, timeout=30, errfile=None):
    """Runs a program on a pty of 25 x 80 to its end; the exit code and its
    Terminal, the screen as it was left."""
    term = Terminal(argv, env, errfile=errfile)
    try:
        code = term.finish(timeout)
    finally:
        term.kill()
    return code, term


def run_on_terminal(argv, env, timeout=30):
    """Runs a program on a pty of 25 x 80 to its end; the exit code and the
    rows of the screen as it was left."""
    code, term = run_to_end(argv, env, timeout)
    return code, term.screen.rows()


# Processes watched through standard error ---------------------------------

class Watched:
    """A program with standard input and output closed and standard error
    read in the background, line by line."""

    def __init__(self, argv, env, cwd=None, preexec_fn=None):
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        self.lines = []
        self._cv = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            with self._cv:
                self.lines.append(raw.decode("latin-1").rstrip("\n"))
                self._cv.notify_all()
        with self._cv:
            self._cv.notify_all()

    def wait_line(self, pattern, timeout=20):
        """The first match of pattern in a line of standard error, waiting for it."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cv:
            while True:
                for line in self.lines:
                    m = rx.search(line)
                    if m:
                        return m
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self._reader.is_alive()):
                    raise AssertionError("no line matching %r; got %r" % (pattern, self.lines))
                self._cv.wait(left)

    def listen_port(self):
        return int(self.wait_line(r"waiting for a caller on [0-9.]+:(\d+)").group(1))

    def finish(self, timeout=30):
        """Exit code, after the program ends."""
        try:
            return self.proc.wait(timeout)
        finally:
            self._reader.join(timeout)
            if not self._reader.is_alive():
                self.proc.stderr.close()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.finish()


class Probe(Watched):
    """zk_lineprobe with ZELKORAN_COM1 set to spec."""

    def __init__(self, spec, *args):
        super().__init__([PROBE, *args], clean_env(ZELKORAN_COM1=spec))


class HeadlessDoor(Watched):
    """The door for the BBS with ZELKORAN_COM1 set to spec, without a console;
    preexec_fn runs in the child before the door (to change its user, say)."""

    def __init__(self, bbs, spec, args=("1",), preexec_fn=None, **env):
        super().__init__([DOOR, *args], door_env(bbs, ZELKORAN_COM1=spec, ZELKORAN_CONSOLE="none", **env),
                         cwd=bbs.dir, preexec_fn=preexec_fn)


def read_exactly(fd, n, timeout=10):
    """Up to n bytes from a descriptor or socket, fewer at its end or after timeout."""
    if hasattr(fd, "fileno"):
        fd = fd.fileno()
    data = b""
    deadline = time.monotonic() + timeout
    while len(data) < n and time.monotonic() < deadline:
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            chunk = os.read(fd, n - len(data))
            if not chunk:
                break
            data += chunk
    return data


# Callers -------------------------------------------------------------------

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
AGREED = {0, 1, 3}  # binary, echo, suppress go-ahead


class Caller:
    """A caller on the door's TCP line, what arrives fed to a screen of its
    own. With telnet, a telnet client that agrees to binary, echo and
    suppress go-ahead and refuses every other option; without, a plain
    socket whose bytes arrive as they are."""

    def __init__(self, port, telnet=True):
        self.telnet = telnet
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
            except (OSError, ValueError):
                break
            if not chunk:
                break
            if self.telnet:
                data, pending = self._unwrap(pending + chunk)
            else:
                data = chunk
            if data:
                self.screen.feed(data)
        self.screen.close()

    def _unwrap(self, buf):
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
                    self.send(bytes([IAC, WILL if opt in AGREED else WONT, opt]))
                elif cmd == WILL:
                    self.send(bytes([IAC, DO if opt in AGREED else DONT, opt]))
                i += 3
            elif cmd == SB:
                end = buf.find(bytes([IAC, SE]), i)
                if end < 0:
                    break
                i = end + 2
            else:
                i += 2
        return bytes(out), buf[i:]

    def send(self, data):
        """Bytes onto the line as they are."""
        try:
            self.sock.sendall(data)
        except OSError:
            pass

    def type(self, text):
        """Keys the caller types; a telnet client doubles IAC and sends Enter as CR NUL."""
        data = text.encode("latin-1")
        if self.telnet:
            data = data.replace(b"\xff", b"\xff\xff").replace(b"\r", b"\r\0")
        self.send(data)

    def hang_up(self):
        self.sock.close()

    def wait_closed(self, timeout=30):
        self.reader.join(timeout)
        assert not self.reader.is_alive(), "the door did not close the line"


def start(test, bbs, args=("1",), env=None, rows=ROWS, cols=COLS):
    """The door on that BBS (on a terminal of rows x cols) and a telnet
    caller on its line, both ended when the test is over."""
    door = Door(bbs, args, env, rows=rows, cols=cols)
    test.addCleanup(door.kill)
    caller = Caller(door.port())
    test.addCleanup(caller.hang_up)
    return door, caller


# An MQTT broker ----------------------------------------------------------------

MOSQUITTO = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
DOOR_ACCOUNT, DOOR_PASSWORD = "door", "door-secret-1"
SYSOP_ACCOUNT, SYSOP_PASSWORD = "sysop", "sysop-secret-2"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    """Debian's mosquitto on a free loopback port, as the README sets one
    up: no anonymous access, a password file with the door's account and
    the sysop's, an ACL that lets the door write its topics and the sysop
    read them and publish only on the answer topics. stop() and start()
    again keep the port; nothing is kept across them (no persistence)."""

    def __init__(self, test, tls=False):
        self.dir = tempfile.mkdtemp(prefix="zk-mqtt-")
        test.addCleanup(shutil.rmtree, self.dir, True)
        self.port = free_port()
        self.tls = tls
        tls_lines = ""
        if tls:
            self.ca = self._certificates()
            tls_lines = "cafile %s\ncertfile %s\nkeyfile %s\n" % (
                self.ca, os.path.join(self.dir, "server.pem"), os.path.join(self.dir, "server.key"))
        passwd = os.path.join(self.dir, "passwd")
        open(passwd, "w").close()
        for user, password in ((DOOR_ACCOUNT, DOOR_PASSWORD), (SYSOP_ACCOUNT, SYSOP_PASSWORD)):
            subprocess.run(["mosquitto_passwd", "-b", passwd, user, password], check=True, capture_output=True)
        with open(os.path.join(self.dir, "acl"), "w") as f:
            f.write("user %s\ntopic readwrite zelkoran/#\ntopic readwrite zk-test/#\n\n"
                    "user %s\ntopic read zelkoran/#\ntopic read zk-test/#\n"
                    "topic write zelkoran/+/node/+/answer\ntopic write zk-test/node/+/answer\n"
                    % (DOOR_ACCOUNT, SYSOP_ACCOUNT))
        import pwd
        with open(os.path.join(self.dir, "mosquitto.conf"), "w") as f:
            f.write("listener %d 127.0.0.1\nallow_anonymous false\npassword_file %s\nacl_file %s\n"
                    "persistence false\nmax_packet_size 65536\nuser %s\nlog_dest stderr\n%s"
                    % (self.port, passwd, os.path.join(self.dir, "acl"), pwd.getpwuid(os.getuid()).pw_name,
                       tls_lines))
        self.proc = None
        self.start()
        test.addCleanup(self.stop)

    def _certificates(self):
        """A CA of the test's own and the broker's certificate for
        localhost from it; the CA file's path."""
        d = self.dir
        run = lambda *a: subprocess.run(["openssl", *a], check=True, capture_output=True, cwd=d, timeout=60)
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=zk test CA",
            "-keyout", "ca.key", "-out", "ca.pem")
        run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", "server.key",
            "-out", "server.csr")
        with open(os.path.join(d, "san.ext"), "w") as f:
            f.write("subjectAltName=DNS:localhost\n")
        run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-days", "2", "-extfile", "san.ext", "-out", "server.pem")
        return os.path.join(d, "ca.pem")

    def start(self):
        self.log = open(os.path.join(self.dir, "broker.log"), "ab")
        self.proc = subprocess.Popen([MOSQUITTO, "-c", os.path.join(self.dir, "mosquitto.conf")],
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("mosquitto ended: " + open(os.path.join(self.dir, "broker.log")).read())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise AssertionError("mosquitto does not listen on %d" % self.port)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        if self.proc:
            self.log.close()
        self.proc = None

    def url(self, user=DOOR_ACCOUNT, prefix="", host=None):
        """The broker's URL (mqtts:// to localhost, the certificate's name,
        for a TLS broker)."""
        return "%s://%s@%s:%d%s" % ("mqtts" if self.tls else "mqtt", user,
                                    host or ("localhost" if self.tls else "127.0.0.1"), self.port,
                                    "/" + prefix if prefix else "")

    def client_args(self):
        return ["-h", "localhost", "--cafile", self.ca] if self.tls else ["-h", "127.0.0.1"]

    def door_env(self, prefix="zk-test", **extra):
        """What a door needs to publish here under prefix (the default
        prefix when it is empty)."""
        env = dict(ZELKORAN_MQTT=self.url(prefix=prefix), ZELKORAN_MQTT_PASSWORD=DOOR_PASSWORD)
        if self.tls:
            env["ZELKORAN_MQTT_CA"] = self.ca
        env.update(extra)
        return env

    def publish(self, topic, message):
        subprocess.run(["mosquitto_pub", *self.client_args(), "-p", str(self.port), "-u", SYSOP_ACCOUNT,
                        "-P", SYSOP_PASSWORD, "-q", "1", "-t", topic, "-m", message],
                       check=True, capture_output=True, timeout=20)

    def subscribe(self, test, topic):
        """mosquitto_sub -v on topic as the sysop, its lines collected."""
        sub = Subscriber(self, topic)
        test.addCleanup(sub.stop)
        return sub


class Subscriber:
    """mosquitto_sub -v: one "topic payload" line a message, read in the
    background; wait() finds a message by its topic and a pattern."""

    def __init__(self, broker, topic):
        self.proc = subprocess.Popen(["mosquitto_sub", "-v", *broker.client_args(), "-p", str(broker.port),
                                      "-u", SYSOP_ACCOUNT, "-P", SYSOP_PASSWORD, "-q", "1", "-t", topic],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []
        self._cv = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            with self._cv:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cv.notify_all()

    def messages(self, topic):
        with self._cv:
            return [l[len(topic) + 1:] for l in self.lines if l.startswith(topic + " ") or l == topic]

    def wait(self, topic, pattern=".*", timeout=20, after=0):
        """The payload of the first message on topic (from the after-th on)
        that matches pattern."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cv:
            while True:
                for payload in self.messages(topic)[after:]:
                    if rx.search(payload):
                        return payload
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no message on %s matching %r; got %r" % (topic, pattern, self.lines))
                self._cv.wait(left)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.proc.stdout.close()
        self.proc.stderr.close()
