#!/usr/bin/env python3
"""Runs every fuzz target of the fuzz build (fuzz/*_fuzz.cpp) for the given
number of seconds, starting from its seeds in fuzz/corpus/<target>/ (read
only: what a run finds goes to build/fuzz/found/<target>/), and prints one
table. Fails when a target crashes, leaks (LeakSanitizer, on by default in
libFuzzer), exceeds its memory, or takes longer than the hang limit on one
input; the input that did it is kept under build/fuzz/artifacts/.

usage: fuzz_run.py SECONDS [JOBS]"""
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "fuzz")
HANG_SECONDS = 20
RSS_LIMIT_MB = 2048
MAX_LEN = 16384  # room for the start-up records (over 11.6 kB) and a settings file


def run_target(name, seconds):
    prog = os.path.join(BUILD, "fuzz", name)
    seeds = os.path.join(ROOT, "fuzz", "corpus", name)
    found = os.path.join(BUILD, "found", name)
    artifacts = os.path.join(BUILD, "artifacts")
    scratch = os.path.join(BUILD, "scratch", name)  # the current directory of the run
    for d in (found, artifacts, scratch):
        os.makedirs(d, exist_ok=True)
    if not os.path.isdir(seeds) or not os.listdir(seeds):
        return name, "no seeds in fuzz/corpus/" + name, 0, 0, False, ""
    log_path = os.path.join(BUILD, "logs", name + ".log")
    os.makedirs(os.path.dirname(log_path), exist_ok=True)
    cmd = [prog, found, seeds, "-max_total_time=%d" % seconds, "-timeout=%d" % HANG_SECONDS,
           "-rss_limit_mb=%d" % RSS_LIMIT_MB, "-max_len=%d" % MAX_LEN, "-print_final_stats=1",
           "-artifact_prefix=" + os.path.join(artifacts, name + "-")]
    with open(log_path, "w") as log:
        try:
            code = subprocess.run(cmd, stdout=log, stderr=subprocess.STDOUT, cwd=scratch,
                                  timeout=seconds + HANG_SECONDS * 3 + 120).returncode
        except subprocess.TimeoutExpired:
            code = -1
    with open(log_path, errors="replace") as f:
        text = f.read()
    execs = re.findall(r"stat::number_of_executed_units:\s*(\d+)", text)
    units = len(os.listdir(found))
    ok = code == 0
    if ok:
        verdict = "clean"
    elif "ERROR: LeakSanitizer" in text:
        verdict = "LEAK"
    elif "ERROR: libFuzzer: timeout" in text or code == -1:
        verdict = "HANG"
    elif "out-of-memory" in text:
        verdict = "OUT OF MEMORY"
    else:
        verdict = "CRASH (exit %d)" % code
    shutil.rmtree(scratch, ignore_errors=True)
    return name, verdict, int(execs[-1]) if execs else 0, units, ok, log_path


def main():
    seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else max(1, (os.cpu_count() or 2) // 3)
    names = sorted(os.path.splitext(os.path.basename(p))[0] for p in glob.glob(os.path.join(ROOT, "fuzz", "*_fuzz.cpp")))
    missing = [n for n in names if not os.access(os.path.join(BUILD, "fuzz", n), os.X_OK)]
    if missing:
        print("fuzz-run: not built: %s (make fuzz)" % ", ".join(missing), file=sys.stderr)
        return 1
    print("fuzz-run: %d targets, %d s each, %d at a time" % (len(names), seconds, jobs), flush=True)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(lambda n: run_target(n, seconds), names))
    header = ("target", "seconds", "executions", "inputs found", "result")
    rows = [(n, str(seconds), str(e), str(u), v) for n, v, e, u, _, _ in results]
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    fmt = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    print(fmt(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(fmt(r))
    total = sum(e for _, _, e, _, _, _ in results)
    bad = [(n, v, log) for n, v, _, _, ok, log in results if not ok]
    print("fuzz-run: %d executions in all; %d of %d targets clean" % (total, len(names) - len(bad), len(names)))
    for n, v, log in bad:
        print("fuzz-run: %s: %s; see %s" % (n, v, log))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
