"""Shared pieces of the transport end-to-end tests: where the programs are,
a process whose standard error is read line by line, and reading a fixed
number of bytes from a descriptor."""
import os
import re
import select
import subprocess
import threading
import time

BUILD = os.environ.get("ZK_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
BIN = os.environ.get("ZK_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
PROBE = os.path.join(BUILD, "tests", "zk_lineprobe")


def clean_env(**extra):
    """The environment without any ZELKORAN_ settings of the caller's own."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZELKORAN_")}
    env.update(extra)
    return env


class Watched:
    """A program with standard input and output closed and standard error
    read in the background, line by line."""

    def __init__(self, argv, env, cwd=None):
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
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
