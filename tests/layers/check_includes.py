"""The floors of the source tree: every #include "dir/file" in src/ (and in
tools/, when given) must go from a file's floor to the floor itself or to
one it stands on.

Usage: check_includes.py SRC_DIR [TOOLS_DIR]. Exits 1 and names every
include that crosses an edge not in FLOORS (an upward or sideways include, a
folder that is no floor, an include without its floor's folder). A floor is
a folder of src/ (src/host's rooms are floors of their own, host/line and so
on) or one tool, tools/NAME; a tool may also include its own headers by name.
Prints the table of floors with each floor's files and lines.
"""

import pathlib
import re
import sys

# Each floor and the floors right under it; a floor may include anything
# below it, directly or through them. The CMake libraries link the same way
# (CMakeLists.txt: zk_layer, zk_room and the tools' ZK_TOOL_LIBS_*).
FLOORS = {
    "platform": [],
    "serial": ["platform"],
    "screen": ["platform"],
    "session": ["platform"],
    "term": ["serial", "screen", "session"],
    "door": ["term"],
    "app": ["door"],
    # src/host in rooms: where the PC meets Linux.
    "host/cp437": [],
    "host/proc": ["platform", "host/cp437"],
    "host/audio": ["platform"],
    "host/line": ["platform", "host/proc", "host/cp437"],
    "host/console": ["platform", "host/proc", "host/cp437"],
    "host/mqtt": ["platform", "host/console", "host/cp437"],
    # src/main.cpp composes the program.
    "main": ["app", "host/line", "host/console", "host/audio", "host/proc", "host/mqtt"],
    # The tools, each linked only to what it uses.
    "tools/console": ["host/console", "host/audio", "host/mqtt", "host/cp437"],
    "tools/rec": ["session", "host/cp437"],
    "tools/tune": [],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def below(floor):
    seen = set()
    todo = list(FLOORS.get(floor, []))
    while todo:
        lower = todo.pop()
        if lower not in seen:
            seen.add(lower)
            todo.extend(FLOORS[lower])
    return seen


def floor_of_parts(folders):
    """The floor named by a file's folders: the longest run of its first
    folders that is a floor (host/line), else the first folder."""
    for n in range(len(folders), 0, -1):
        name = "/".join(folders[:n])
        if name in FLOORS:
            return name
    return folders[0] if folders else None


def floor_of(src, path):
    rel = path.relative_to(src)
    if len(rel.parts) == 1:
        return rel.stem
    return floor_of_parts(list(rel.parts[:-1]))


def check(root, prefix, faults, counts):
    files = sorted(p for p in root.rglob("*") if p.suffix in (".h", ".cpp"))
    for path in files:
        name = f"{prefix}{path.relative_to(root)}"
        floor = floor_of(root, path)
        if prefix:
            floor = prefix + floor
        if floor not in FLOORS:
            faults.append(f"{name}: folder {floor!r} is no floor")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        files_lines = counts.setdefault(floor, [0, 0])
        files_lines[0] += 1
        files_lines[1] += text.count("\n")
        allowed = below(floor) | {floor}
        for target in INCLUDE.findall(text):
            parts = target.split("/")
            if len(parts) < 2:
                if prefix and (path.parent / target).exists():
                    continue  # a tool's own header
                faults.append(f'{name}: #include "{target}" names no floor folder')
                continue
            to = floor_of_parts(parts[:-1])
            if to not in allowed:
                faults.append(f'{name}: #include "{target}" goes from {floor} to {to}')
    return len(files)


def main():
    src = pathlib.Path(sys.argv[1])
    faults = []
    counts = {}
    n = check(src, "", faults, counts)
    if len(sys.argv) > 2:
        n += check(pathlib.Path(sys.argv[2]), "tools/", faults, counts)
    if counts:
        width = max(len(f) for f in counts)
        print(f"{'floor':<{width}}  files  lines  stands on")
        for floor in FLOORS:
            if floor in counts:
                files, lines = counts[floor]
                print(f"{floor:<{width}}  {files:5}  {lines:5}  {', '.join(FLOORS[floor]) or '-'}")
    for fault in faults:
        print(fault)
    if not n:
        print(f"no sources under {src}")
        return 1
    print(f"{n} files; includes across the floors: {len(faults)}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
