"""The floors of the source tree: every #include "dir/file" in src/ must go
from a file's layer to the layer itself or to one it stands on.

Usage: check_includes.py SRC_DIR. Exits 1 and names every include that
crosses an edge not in LAYERS (an upward or sideways include, a folder that
is no layer, an include without its layer's folder).
"""

import pathlib
import re
import sys

# Each layer and the layers right under it; a layer may include anything
# below it, directly or through them. The CMake libraries link the same way.
LAYERS = {
    "platform": [],
    "host": ["platform"],
    "serial": ["platform"],
    "screen": ["platform"],
    "session": ["platform"],
    "term": ["serial", "screen", "session"],
    "door": ["term"],
    "app": ["door"],
    "main": ["app", "host"],  # src/main.cpp composes the program
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def below(layer):
    seen = set()
    todo = list(LAYERS[layer])
    while todo:
        lower = todo.pop()
        if lower not in seen:
            seen.add(lower)
            todo.extend(LAYERS[lower])
    return seen


def layer_of(src, path):
    rel = path.relative_to(src)
    return rel.parts[0] if len(rel.parts) > 1 else rel.stem


def main():
    src = pathlib.Path(sys.argv[1])
    faults = []
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    for path in files:
        layer = layer_of(src, path)
        if layer not in LAYERS:
            faults.append(f"{path.relative_to(src)}: folder {layer!r} is no layer")
            continue
        allowed = below(layer) | {layer}
        text = path.read_text(encoding="utf-8", errors="replace")
        for target in INCLUDE.findall(text):
            parts = target.split("/")
            if len(parts) < 2:
                faults.append(f'{path.relative_to(src)}: #include "{target}" names no layer folder')
            elif parts[0] not in allowed:
                faults.append(f'{path.relative_to(src)}: #include "{target}" goes from {layer} to {parts[0]}')
    for fault in faults:
        print(fault)
    if not files:
        print(f"no sources under {src}")
        return 1
    print(f"{len(files)} files; includes across the floors: {len(faults)}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
