"""A BBS package of our own for the drop-file start: it takes one TCP
caller, writes a drop file in a package's dialect into a node directory,
hands the caller to the door the way one of today's packages does, and
relays the caller's bytes where the package itself sits in between. The
sysop's screen is a pseudo-terminal of the test's own (ZELKORAN_CONSOLE).

Hand-over styles:
  relay   a loopback socket the launcher relays, its number on the command
          line and in DOOR32.SYS line 2; standard input and output on
          /dev/null, every other descriptor closed (standard error too)
  own     the caller's own socket, its number on the command line and in
          DOOR32.SYS line 2, the caller speaking telnet
  pty     standard input and output on a pseudo-terminal the launcher
          relays (the package does the telnet itself)
  tcp     a TCP port on 127.0.0.1 the door connects to
  unix    a Unix-domain socket path the door connects to
  fd3     the caller's own socket on descriptor 3, DOOR_SOCKET_FD=3
The hand-overs of packages replayed as they are:
  wwiv-stdio     WWIV's STDIO exec mode: standard input, output and error
                 on a pty the launcher relays to the caller (WWIV does the
                 telnet), and the caller's own socket left open on the
                 door's side too, its number on DOOR32.SYS line 2
  enigma-socket  ENiGMA's io: socket: a pty on standard input, output and
                 error that nobody relays (what arrives there is kept in
                 pty_bytes), and a TCP port for the door to connect to, its
                 output converted from code page 437 to UTF-8 for the caller
  enigma-stdio   ENiGMA's io: stdio: the pty relayed to the caller, the
                 door's output converted from code page 437 to UTF-8, the
                 caller's typing passed through as it is
ENiGMA's env: replaces the door's whole environment: give env_only.
Tokens in the door's arguments: %H the socket handle, %P the TCP port, %S
the socket path, %F the drop file."""
import fcntl
import os
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import termios
import threading

from harness import COLS, DOOR, ROWS, Caller, Screen, clean_env


def crlf(lines):
    return "".join("%s\r\n" % line for line in lines).encode("latin-1")


def door32(comm_type, handle, time_left, node=1, name="Oskar Brand", alias="oskar", security=20):
    """DOOR32.SYS: comm type, handle, baud, BBS software, user record, real
    name, alias, security level, time left, emulation (1 ANSI), node."""
    return crlf([comm_type, handle, 38400, "Launcher BBS 1.0", 7, name, alias, security, time_left, 1, node])


def door_sys(port="COM1:", seconds=3600, security=20, node=1):
    """DOOR.SYS in the extended form of 52 lines."""
    lines = [port, 38400, "N81", node, 38400, "Y", "Y", "Y", "Y", "Oskar Brand", "Fenwick Harbour",
             "555-0100", "555-0101", "SECRET", security, 12, "12/20/26", seconds, seconds // 60, "GR", 24, "N",
             "1,2", 1, "12/31/27", 7, "Z", 3, 5, 120, 9999,
             "01/02/80", "C:\\BBS", "C:\\BBS\\GEN", "Marta Vell", "oskar", "00:00", "Y", "N", "Y", 7, 0,
             "12/01/26", "10:15", "09:00", 99, 1, 10, 2048, "a comment", 4, 17]
    assert len(lines) == 52
    return crlf(lines)


def cp437_to_utf8(data):
    return data.decode("cp437").encode("utf-8")


def dorinfo(port="COM1", minutes=60, first="Oskar", last="de Brand", location="Fenwick Harbour"):
    """DORINFO1.DEF: BBS name, sysop's first and last name, port, baud line,
    networked, caller's first and last name, location, graphics (1 ANSI),
    security level, minutes left, FOSSIL."""
    return crlf(["Launcher BBS", "Marta", "Vell", port, "38400 BAUD,N,8,1", 0, first, last, location, 1, 30,
                 minutes, -1])


def relay(a, b, b_to_a=None, keep_b=None):
    """Copies bytes both ways between two sockets or descriptors until
    either side ends; then closes both. What b sends passes b_to_a first,
    when given, and is added to keep_b (a bytearray), when given."""
    def fd(x):
        return x.fileno() if hasattr(x, "fileno") else x

    def run():
        fa, fb = fd(a), fd(b)
        try:
            while True:
                r, _, _ = select.select([fa, fb], [], [], 0.5)
                for src in r:
                    try:
                        data = os.read(src, 65536)
                    except OSError:
                        data = b""
                    if not data:
                        return
                    dst = fb if src == fa else fa
                    if src == fb and keep_b is not None:
                        keep_b.extend(data)
                    if src == fb and b_to_a:
                        data = b_to_a(data)
                    while data:
                        data = data[os.write(dst, data):]
        except (OSError, ValueError):
            pass
        finally:
            for x in (a, b):
                try:
                    x.close() if hasattr(x, "close") else os.close(x)
                except OSError:
                    pass
    t = threading.Thread(target=run, daemon=True)
    t.start()
    return t


class SysopConsole:
    """A pseudo-terminal of 25 x 80 for the door's console, read into a screen."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        self.path = os.ttyname(self.slave)
        self.screen = Screen()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                break
            if not data:
                break
            self.screen.feed(data)
        self.screen.close()

    def keys(self, data):
        os.write(self.master, data.encode("latin-1"))

    def close(self):
        for fd in (self.slave, self.master):
            try:
                os.close(fd)
            except OSError:
                pass


class Launcher:
    """One door run for one caller; everything is removed when the test is over."""

    def __init__(self, test, style, drop_name, drop_bytes, args, settings=None, env=None, files=None,
                 telnet=False, console=True, env_only=None):
        """drop_bytes and args may hold the tokens; settings, when given, go
        to zelkoran.toml in the node directory (the door's current one),
        files to further files there. With console, the sysop's screen is
        a pty of the test's own (ZELKORAN_CONSOLE); without, the sysop comes
        in through zelkoran-console. env_only, when given, is the door's
        whole environment (after the tokens); otherwise env adds to a clean
        one."""
        self.test = test
        self.dir = tempfile.mkdtemp(prefix="zk-launch-")
        test.addCleanup(shutil.rmtree, self.dir, True)
        self.drop_path = os.path.join(self.dir, drop_name)
        files = dict(files or {})
        if settings is not None:
            files["zelkoran.toml"] = settings
        for name, text in files.items():
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)
        self.errfile = os.path.join(self.dir, "stderr.txt")
        self.console = SysopConsole()
        test.addCleanup(self.console.close)

        # The caller rings the BBS.
        lsock = socket.socket()
        lsock.bind(("127.0.0.1", 0))
        lsock.listen(1)
        self.caller = Caller(lsock.getsockname()[1], telnet=telnet)
        test.addCleanup(self.caller.hang_up)
        client, _ = lsock.accept()
        lsock.close()

        tokens = {"%F": self.drop_path, "%D": self.dir}
        e = clean_env(ZELKORAN_AUDIO="none", TERM="xterm")
        if console:
            e["ZELKORAN_CONSOLE"] = "tty:" + self.console.path
        e.update(env or {})
        self.pty_bytes = bytearray()  # what the door wrote on a pty nobody relays
        self.caller_sock = client
        kw = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "close_fds": True}
        err = open(self.errfile, "wb")
        kw["stderr"] = err
        prefix = []
        keep = []  # the launcher's own ends, closed once the door has them
        if style == "relay":
            a = socket.socket()
            a.bind(("127.0.0.1", 0))
            a.listen(1)
            door_end = socket.create_connection(a.getsockname())
            ours, _ = a.accept()
            a.close()
            relay(client, ours)
            tokens["%H"] = str(door_end.fileno())
            kw["pass_fds"] = (door_end.fileno(),)
            kw["preexec_fn"] = lambda: os.close(2)  # nothing but the socket and /dev/null
            keep.append(door_end)
        elif style == "own":
            tokens["%H"] = str(client.fileno())
            kw["pass_fds"] = (client.fileno(),)
            keep.append(client)
        elif style == "pty":
            master, slave = os.openpty()
            relay(client, master)
            kw["stdin"] = kw["stdout"] = slave
            keep.append(slave)
        elif style in ("wwiv-stdio", "enigma-socket", "enigma-stdio"):
            master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
            kw["stdin"] = kw["stdout"] = kw["stderr"] = slave
            keep.append(slave)
            if style == "wwiv-stdio":
                relay(client, master)
                tokens["%H"] = str(client.fileno())
                kw["pass_fds"] = (client.fileno(),)
            elif style == "enigma-stdio":
                relay(client, master, b_to_a=cp437_to_utf8)
            else:
                threading.Thread(target=self._drain, args=(master,), daemon=True).start()
                srv = socket.socket()
                srv.bind(("127.0.0.1", 0))
                srv.listen(1)
                tokens["%P"] = str(srv.getsockname()[1])
                self._accept_then_relay(srv, client, b_to_a=cp437_to_utf8)
        elif style == "tcp":
            srv = socket.socket()
            srv.bind(("127.0.0.1", 0))
            srv.listen(1)
            tokens["%P"] = str(srv.getsockname()[1])
            self._accept_then_relay(srv, client)
        elif style == "unix":
            path = os.path.join(self.dir, "node1.sock")
            srv = socket.socket(socket.AF_UNIX)
            srv.bind(path)
            srv.listen(1)
            tokens["%S"] = path
            self._accept_then_relay(srv, client)
        elif style == "fd3":
            kw["pass_fds"] = (client.fileno(),)
            prefix = ["/bin/sh", "-c", 'exec "$0" "$@" 3<&%d %d<&-' % (client.fileno(), client.fileno())]
            e["DOOR_SOCKET_FD"] = "3"
            keep.append(client)
        else:
            raise ValueError(style)
        self.drop_bytes = self._subst(drop_bytes.decode("latin-1"), tokens).encode("latin-1")
        with open(self.drop_path, "wb") as f:
            f.write(self.drop_bytes)
        argv = [DOOR] + [self._subst(a, tokens) for a in args]
        self.argv = argv
        if env_only is not None:
            e = {k: self._subst(v, tokens) for k, v in env_only.items()}
        self.env = e
        self.proc = subprocess.Popen(prefix + argv, env=e, cwd=self.dir, **kw)
        err.close()
        for k in keep:
            k.close() if hasattr(k, "close") else os.close(k)
        test.addCleanup(self._kill)

    @staticmethod
    def _subst(arg, tokens):
        for k, v in tokens.items():
            arg = arg.replace(k, v)
        return arg

    def _drain(self, fd):
        """Reads what the door writes on a pty nobody relays, into pty_bytes."""
        while True:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            self.pty_bytes += data
        os.close(fd)

    @staticmethod
    def _accept_then_relay(srv, client, b_to_a=None):
        def run():
            srv.settimeout(30)
            try:
                conn, _ = srv.accept()
            except OSError:
                client.close()
                return
            finally:
                srv.close()
            relay(client, conn, b_to_a=b_to_a)
        threading.Thread(target=run, daemon=True).start()

    def cmdline(self):
        with open("/proc/%d/cmdline" % self.proc.pid, "rb") as f:
            return f.read()

    def stderr(self):
        with open(self.errfile, encoding="latin-1") as f:
            return f.read()

    def read_drop_file(self):
        with open(self.drop_path, "rb") as f:
            return f.read()

    def finish(self, timeout=60):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the door did not end; stderr: %r" % self.stderr()) from None

    def _kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
