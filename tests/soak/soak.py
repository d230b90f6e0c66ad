#!/usr/bin/env python3
"""The fault suite (`make soak`, not part of `make test`): the real door,
build/zelkoran, put through faults many times over, each trial with a BBS
of its own, and one table at the end. Exits non-zero when a trial fails.

  kill -9 during record writes   the door killed at a random moment around
                                 its record writes; every record is whole
                                 (the old one or the new one, never torn or
                                 mixed), and the next start leaves no
                                 temporary file behind
  caller hangs up                at a random point of a page (reason prompt,
                                 alert, chat): the run ends, CarrierLost set
  SIGTERM                        at a random point of a page: the terminal
                                 restored, the record written back
  full file system               (root only: a small tmpfs) the old records
                                 intact and the run-time error reported
  hostile caller                 10 MB of random bytes and escape sequences:
                                 nothing of it raw on the sysop's terminal,
                                 resident memory bounded

usage: soak.py [--scale F] [--jobs N]   (F multiplies every count)"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import DOOR, Bbs, Caller, Door, door_env, pager_bbs  # noqa: E402

COUNTS = {"kill": 200, "hangup": 100, "sigterm": 50, "fullfs": 10, "hostile": 1}
ENTER_ALT, LEAVE_ALT = b"\x1b[?1049h", b"\x1b[?1049l"
END_LIMIT = 30  # seconds a door may take to end after its fault


class Trial:
    """The outcome of one trial: passed, or the reason it failed."""

    def __init__(self, ok=True, why="", skipped=False):
        self.ok, self.why, self.skipped = ok, why, skipped


def headless_run(bbs, args=("1",), **env):
    """The door for the BBS without a sysop's terminal, its standard error kept."""
    e = door_env(bbs, ZELKORAN_CONSOLE="none", **env)
    return subprocess.Popen([DOOR, *args], env=e, cwd=bbs.dir, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def leftovers(bbs):
    return [f for f in bbs.files() if f.startswith(".") or f.endswith(".tmp")]


# ---- kill -9 during record writes --------------------------------------------------

def local_bbs():
    """A local run whose sysop is away: start-up, NODE.1 written, the notice,
    dooredit.1 written, the end, in about a tenth of a second."""
    return Bbs(config={"NodeCount": 1}, SysopAvailable=0)


def reference_records():
    """The records a whole run leaves, to compare the killed runs with."""
    bbs = local_bbs()
    try:
        start = time.monotonic()
        p = headless_run(bbs)
        p.communicate(timeout=END_LIMIT)
        took = time.monotonic() - start
        return {name: bbs.read(name) for name in ("CONFIG.1", "SXDOOR.1", "NODE.1", "dooredit.1")}, took
    finally:
        bbs.cleanup()


def trial_kill(reference, run_seconds, rnd):
    bbs = local_bbs()
    try:
        before = {name: bbs.read(name) for name in ("CONFIG.1", "SXDOOR.1")}
        p = headless_run(bbs)
        time.sleep(rnd.uniform(0.4, 1.3) * run_seconds)
        p.kill()
        p.communicate(timeout=END_LIMIT)
        for name, data in before.items():
            if bbs.read(name) != data:
                return Trial(False, name + " changed")
        for name in ("NODE.1", "dooredit.1"):
            if bbs.exists(name) and bbs.read(name) != reference[name]:
                return Trial(False, "%s torn or mixed (%d bytes)" % (name, len(bbs.read(name))))
        # The next start on the node clears what the killed writer left.
        p = headless_run(bbs)
        _, err = p.communicate(timeout=END_LIMIT)
        if p.returncode != 0:
            return Trial(False, "the next run ended with %d: %s" % (p.returncode, err.decode(errors="replace")[-200:]))
        for name in ("NODE.1", "dooredit.1"):
            if bbs.read(name) != reference[name]:
                return Trial(False, name + " wrong after the next run")
        if leftovers(bbs):
            return Trial(False, "temporary files left after the next start: %s" % leftovers(bbs))
        return Trial()
    finally:
        bbs.cleanup()


# ---- A page with a fault at a random point ------------------------------------------

def page_with_fault(fault, rnd):
    """A page: the caller gives a reason, the alert, the sysop answers, the
    chat; the fault (the caller's hang-up or a SIGTERM) comes at a random
    moment within its first three seconds. The run must end as a hang-up."""
    bbs = pager_bbs()
    door = caller = None
    try:
        door = Door(bbs)
        caller = Caller(door.port())
        # From the door's first output on: its records are read by then.
        caller.screen.wait_until(lambda: caller.screen.raw, "the door's first output")
        at = time.monotonic() + rnd.uniform(0.0, 3.0)
        stop = threading.Event()

        def script():
            steps = [(caller.screen, r"Reason to page sysop: \[", lambda: caller.type("the modem hums\r")),
                     (door.screen, r"Yelling for the sysop \[", lambda: (time.sleep(0.3), door.keys(" "))),
                     (caller.screen, r"is here to chat with you!", lambda: caller.type("hello sysop"))]
            for screen, pattern, act in steps:
                try:
                    screen.wait(pattern, timeout=10)
                except AssertionError:
                    return
                if stop.is_set():
                    return
                try:
                    act()
                except OSError:  # the fault came first: the door or the line is gone
                    return

        helper = threading.Thread(target=script, daemon=True)
        helper.start()
        time.sleep(max(0.0, at - time.monotonic()))
        stop.set()
        if fault == "hangup":
            caller.hang_up()
        else:
            door.child.kill(signal.SIGTERM)
        door.reader.join(END_LIMIT)
        if door.reader.is_alive():
            return Trial(False, "the door did not end")
        lflag = termios.tcgetattr(door.child.child_fd)[3]
        code = door.finish()
        if code != 0:
            return Trial(False, "exit code %d: %s" % (code, door.stderr()[-200:]))
        if fault == "sigterm":
            want = termios.ICANON | termios.ECHO | termios.ISIG
            if lflag & want != want:
                return Trial(False, "terminal left raw")
            raw = door.screen.raw
            if raw.rfind(LEAVE_ALT) < raw.rfind(ENTER_ALT):
                return Trial(False, "alternate screen left on")
        back = bbs.show("SXDOOR.1")
        if back.get("CarrierLost") != 1:
            return Trial(False, "CarrierLost %r in SXDOOR.1" % back.get("CarrierLost"))
        return Trial()
    finally:
        if door:
            door.kill()
        if caller:
            caller.hang_up()
        bbs.cleanup()


# ---- A full file system ---------------------------------------------------------------

def trial_fullfs(index, rnd):
    if os.geteuid() != 0:
        return Trial(skipped=True, why="not root: no tmpfs can be mounted")
    mount = tempfile.mkdtemp(prefix="zk-soak-fs-")
    try:
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", mount],
                          capture_output=True).returncode != 0:
            return Trial(skipped=True, why="mount -t tmpfs refused")
        try:
            bbs = Bbs(config={"NodeCount": 1}, SysopAvailable=0)
            for name in ("CONFIG.1", "SXDOOR.1"):
                shutil.copy(bbs.path(name), os.path.join(mount, name))
            bbs.cleanup()
            bbs.dir = mount
            bbs.set("CONFIG.1", WorkDirectory=mount, CaptureDirectory=mount)
            if index % 2:
                bbs.write("NODE.1", bytes(range(106)))  # an old node record, to be kept whole
            before = {name: bbs.read(name) for name in bbs.files()}
            # Fill the file system, then give back a few bytes or pages.
            with open(os.path.join(mount, "filler"), "wb", buffering=0) as f:
                try:
                    while True:
                        f.write(b"\0" * 4096)
                except OSError:
                    pass
            free = [0, 0, 50, 500, 3000][index % 5]
            if free:
                size = os.path.getsize(os.path.join(mount, "filler"))
                os.truncate(os.path.join(mount, "filler"), max(0, size - free))
            p = headless_run(bbs)
            _, err = p.communicate(timeout=END_LIMIT)
            err = err.decode(errors="replace")
            for name, data in before.items():
                if bbs.read(name) != data:
                    return Trial(False, name + " not intact")
            for name in ("dooredit.1",):
                if bbs.exists(name) and len(bbs.read(name)) != 1453:
                    return Trial(False, name + " torn")
            if p.returncode == 0:  # there was room after all: then every record is whole
                if len(bbs.read("NODE.1")) != 106 or len(bbs.read("dooredit.1")) != 1453:
                    return Trial(False, "a record torn on a run that ended with 0")
                return Trial()
            m = re.search(r"Runtime error \d+", err)
            if not m:
                return Trial(False, "no run-time error reported (exit %d): %r" % (p.returncode, err[-200:]))
            return Trial(True, "exit %d, %s" % (p.returncode, m.group(0)))
        finally:
            subprocess.run(["umount", mount], capture_output=True)
    finally:
        shutil.rmtree(mount, ignore_errors=True)


# ---- A hostile caller -------------------------------------------------------------------

FLOOD_BYTES = 10 << 20
FLOOD_LIMIT = 90  # seconds the door has to take it all
RSS_LIMIT_KB = 32 << 10
# What must never reach the sysop's terminal as the caller sent it: string
# controls (OSC, DCS, APC, PM), a terminal reset, status reports.
FORBIDDEN = [b"\x1b]", b"\x1bP", b"\x1b_", b"\x1b^", b"\x1bc", b"\x1b[6n", b"\x1b[5n"]
NASTY = [b"\x1b]0;OWNED\x07", b"\x1b]52;c;cm0gLXJmIH4=\x07", b"\x1bP+q544e\x1b\\", b"\x1b[6n", b"\x1bc",
         b"\x1b[?1049l", b"\x1b[31m", b"\x1b[2J", b"\x1b_apc\x1b\\", b"\x1b[A", b"\x1bOB", b"\x1b[1;5D", b"\x07"]


def flood(rnd):
    """Random bytes and escape sequences, without the Enter that would end
    the reason prompt, so that the field takes all of it (its Backspace and
    Ctrl-X bytes keep making room, so that the echo goes on)."""
    parts, size = [], 0
    while size < FLOOD_BYTES:
        chunk = rnd.randbytes(rnd.randint(1, 64)).replace(b"\r", b"")
        parts.append(chunk + rnd.choice(NASTY))
        size += len(parts[-1])
    return b"".join(parts)[:FLOOD_BYTES]


def trial_hostile(rnd):
    import pty
    bbs = pager_bbs()
    master, slave = pty.openpty()
    p = None
    try:
        env = door_env(bbs, ZELKORAN_COM1="tcp-listen:127.0.0.1:0")
        err = open(bbs.path("stderr.txt"), "wb")
        p = subprocess.Popen([DOOR, "1"], env=env, cwd=bbs.dir, stdin=slave, stdout=slave, stderr=err,
                             start_new_session=True)
        os.close(slave)
        seen = {"bytes": 0, "bad": None, "tail": b""}

        def read_terminal():
            while True:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    return
                if not data:
                    return
                window = seen["tail"] + data
                for s in FORBIDDEN:
                    if s in window and seen["bad"] is None:
                        seen["bad"] = s
                seen["tail"] = window[-8:]
                seen["bytes"] += len(data)

        reader = threading.Thread(target=read_terminal, daemon=True)
        reader.start()
        port = None
        deadline = time.monotonic() + 20
        while port is None and time.monotonic() < deadline:
            with open(bbs.path("stderr.txt"), "rb") as f:
                m = re.search(rb"waiting for a caller on 127\.0\.0\.1:(\d+)", f.read())
            if m:
                port = int(m.group(1))
            else:
                time.sleep(0.05)
        if port is None:
            return Trial(False, "the door did not listen")
        sock = socket.create_connection(("127.0.0.1", port), timeout=120)
        got = b""
        while b"Reason to page sysop: [" not in got:
            chunk = sock.recv(65536)
            if not chunk:
                return Trial(False, "the line closed before the prompt")
            got += chunk
        def drain_echo():
            try:
                while sock.recv(65536):
                    pass
            except OSError:
                pass

        drain = threading.Thread(target=drain_echo, daemon=True)
        drain.start()
        data = flood(rnd)
        peak = [0]
        done = threading.Event()

        def watch_memory():
            while not done.is_set():
                try:
                    with open("/proc/%d/status" % p.pid) as f:
                        kb = int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))
                    peak[0] = max(peak[0], kb)
                except (OSError, AttributeError):
                    return
                time.sleep(0.1)

        watcher = threading.Thread(target=watch_memory, daemon=True)
        watcher.start()
        start = time.monotonic()
        sent = 0
        sock.settimeout(1.0)
        while sent < len(data) and time.monotonic() - start < FLOOD_LIMIT:
            try:
                sent += sock.send(data[sent:sent + 65536])
            except socket.timeout:
                pass
        took = time.monotonic() - start
        if sent < len(data):
            done.set()
            raw = "nothing raw on the sysop's terminal" if seen["bad"] is None else "%r raw on the sysop's terminal" % seen["bad"]
            return Trial(False, "the door took only %.2f MB of the flood in %.0f s (%s, peak RSS %.1f MB)"
                         % (sent / 1e6, took, raw, peak[0] / 1024))
        sock.sendall(b"\r")
        time.sleep(1.0)
        done.set()
        watcher.join()
        alive = p.poll() is None
        sock.close()
        p.wait(timeout=END_LIMIT)
        reader.join(5)
        detail = "%.1f MB in %.1f s, peak RSS %.1f MB" % (len(data) / 1e6, took, peak[0] / 1024)
        if not alive:
            return Trial(False, "the door ended during the flood (%d); %s" % (p.returncode, detail))
        if seen["bad"] is not None:
            return Trial(False, "%r reached the sysop's terminal; %s" % (seen["bad"], detail))
        if peak[0] > RSS_LIMIT_KB:
            return Trial(False, "resident memory grew to %.1f MB; %s" % (peak[0] / 1024, detail))
        return Trial(True, detail)
    finally:
        if p and p.poll() is None:
            p.kill()
            p.wait()
        os.close(master)
        bbs.cleanup()


# ---- The table ------------------------------------------------------------------------

def run_trials(name, count, fn, jobs, seed):
    rnd_seeds = [seed * 100003 + i for i in range(count)]
    start = time.monotonic()
    def one(s):
        try:
            return fn(random.Random(s))
        except Exception as e:  # a trial that breaks down fails; the others go on
            return Trial(False, "%s: %s" % (type(e).__name__, e))

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(one, rnd_seeds))
    took = time.monotonic() - start
    failed = [r for r in results if not r.ok]
    skipped = [r for r in results if r.skipped]
    return name, count, len(results) - len(failed) - len(skipped), len(failed), skipped, failed, took, results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--jobs", type=int, default=max(2, min(8, (os.cpu_count() or 2) // 2)))
    ap.add_argument("--seed", type=int, default=int(time.time()))
    a = ap.parse_args()
    counts = {k: max(1, int(v * a.scale)) for k, v in COUNTS.items()}
    print("soak: seed %d, %d at a time" % (a.seed, a.jobs), flush=True)

    reference, run_seconds = reference_records()
    fullfs_index = iter(range(counts["fullfs"]))
    lock = threading.Lock()

    def next_fullfs(rnd):
        with lock:
            i = next(fullfs_index)
        return trial_fullfs(i, rnd)

    plan = [
        ("kill -9 at random moments during record writes", "kill", lambda r: trial_kill(reference, run_seconds, r),
         "torn or mixed records 0, no temporary file after the next start"),
        ("the caller hangs up at a random point of a page", "hangup", lambda r: page_with_fault("hangup", r),
         "all end with CarrierLost"),
        ("SIGTERM at a random point of a page", "sigterm", lambda r: page_with_fault("sigterm", r),
         "terminal restored and record written in all"),
        ("a full file system (tmpfs of 512 kB)", "fullfs", next_fullfs,
         "old records intact, run-time error reported"),
        ("a hostile caller: 10 MB of random bytes and escapes", "hostile", trial_hostile,
         "nothing raw on the sysop's terminal, RSS < 32 MB"),
    ]
    rows = []
    bad = False
    for title, key, fn, expect in plan:
        jobs = 1 if key in ("fullfs", "hostile") else a.jobs
        name, count, passed, failed, skipped, failures, took, results = run_trials(title, counts[key], fn, jobs, a.seed)
        if skipped:
            outcome = "skipped: " + skipped[0].why
        elif failed:
            outcome = "%d FAILED" % failed
            bad = True
        else:
            outcome = "all passed"
        notes = sorted({r.why for r in results if r.ok and r.why})
        note = "; ".join(notes[:3]) or "; ".join(sorted({r.why for r in failures})[:2])
        rows.append((title, str(count), expect, "%d passed" % passed, outcome, "%.0f s" % took, note))
        print("soak: %s: %s in %.0f s" % (title, outcome, took), flush=True)
        reasons = {}
        for f in failures:
            reasons[f.why] = reasons.get(f.why, 0) + 1
        for why, n in sorted(reasons.items(), key=lambda kv: -kv[1])[:5]:
            print("soak:    %d x %s" % (n, why), flush=True)
    header = ("trial", "count", "expected", "passed", "result", "time", "detail")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    fmt = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    print()
    print(fmt(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(fmt(r))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
