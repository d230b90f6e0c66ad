#!/usr/bin/env python3
"""Runs every benchmark program of the build (bench/*_bench.cpp), one after
the other, and prints all their figures in one table: figure, measured,
target, the reference measured in the same run, verdict. Exits non-zero
when a target is missed or a program fails.

Each program prints its rows as tab-separated lines that begin with "@row"
(bench/bench_support.h); every other line it prints is passed through."""
import glob
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADERS = ("figure", "measured", "target", "reference (same run)", "verdict")


def run(prog):
    """Rows of one program, and whether it ran to its end."""
    rows = []
    start = time.monotonic()
    proc = subprocess.Popen([prog], stdout=subprocess.PIPE, text=True, cwd=ROOT)
    for line in proc.stdout:
        line = line.rstrip("\n")
        if line.startswith("@row\t"):
            rows.append(line.split("\t")[1:6])
        elif line:
            print(line, flush=True)
    code = proc.wait()
    print("   %s: %d rows in %.0f s%s" % (os.path.basename(prog), len(rows), time.monotonic() - start,
                                          "" if code == 0 else ", exit %d" % code), flush=True)
    return rows, code == 0


def table(rows):
    widths = [max(len(r[i]) for r in rows + [HEADERS]) for i in range(len(HEADERS))]
    line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    out = [line(HEADERS), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += [line(r) for r in rows]
    return "\n".join(out)


def main():
    build = os.environ.get("BUILD_DIR") or os.path.join(ROOT, "build", os.environ.get("PRESET") or "default")
    sources = sorted(glob.glob(os.path.join(ROOT, "bench", "*_bench.cpp")))
    if not sources:
        print("bench: no benchmark programs in bench/", file=sys.stderr)
        return 1
    rows, failed = [], []
    for src in sources:
        name = os.path.splitext(os.path.basename(src))[0]
        prog = os.path.join(build, "bench", name)
        if not os.access(prog, os.X_OK):
            print("bench: %s is not built" % prog, file=sys.stderr)
            return 1
        print("== " + name, flush=True)
        got, ok = run(prog)
        rows += got
        if not ok:
            failed.append(name)
            rows.append([name + ": the program", "failed", "runs to its end", "", "MISSED"])
    print()
    print(table(rows))
    missed = [r for r in rows if r[4] == "MISSED"]
    met = sum(1 for r in rows if r[4] == "ok")
    print("\nbench: %d targets met, %d missed, %d figures without a target" % (met, len(missed), len(rows) - met - len(missed)))
    return 1 if missed or failed else 0


if __name__ == "__main__":
    sys.exit(main())
