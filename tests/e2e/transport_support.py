"""Shared pieces of the transport end-to-end tests: where the programs are,
and a probe run whose standard error is read line by line."""
import os
import re
import subprocess
import threading
import time

BUILD = os.environ.get("ZK_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
PROBE = os.path.join(BUILD, "tests", "zk_lineprobe")


class Probe:
    """zk_lineprobe with ZELKORAN_COM1 set to spec."""

    def __init__(self, spec, *args, env=None):
        e = dict(os.environ)
        e.update(env or {})
        e["ZELKORAN_COM1"] = spec
        self.proc = subprocess.Popen([PROBE, *args], env=e, stdin=subprocess.DEVNULL,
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

    def wait_line(self, pattern, timeout=10):
        """The first match of pattern in a stderr line, waiting for it."""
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

    def finish(self, timeout=10):
        """Exit code, after the probe ends."""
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
