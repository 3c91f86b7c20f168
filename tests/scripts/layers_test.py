#!/usr/bin/env python3
"""The layers of the source tree: every #include of src/ and include/ goes to the same folder or
to a layer below, never up and never sideways, and the folders form no cycle.

    base <- model <- drawfile, dxfin, dxfout, svgout (formats) <- include/duxo <- api <- cli, web <- main.cpp

A folder of src/ that is not in LAYERS fails the test: a new folder is placed in the table first.
Usage: layers_test.py [binary]   (the binary argument of the script tests is not used)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]

# Folder -> layer number. Folders of one number are side by side and must not include each other.
LAYERS = {
    "base": 0,
    "model": 1,
    "drawfile": 2,
    "dxfin": 2,
    "dxfout": 2,
    "svgout": 2,
    "duxo": 3,  # include/duxo, the public header: it includes nothing of the project
    "api": 4,
    "cli": 5,
    "web": 5,  # src/web, the WebAssembly entry of the web page
    "": 6,  # src/main.cpp
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def folder_of(path):
    relative = path.relative_to(ROOT)
    parts = relative.parts
    if parts[0] == "include":
        return parts[1]
    return parts[1] if len(parts) > 2 else ""


def included_folder(name):
    return name.split("/")[0] if "/" in name else None


def main():
    problems = []
    edges = {}
    sources = [p for top in ("src", "include") for p in (ROOT / top).rglob("*") if p.suffix in (".h", ".cpp")]
    if not sources:
        problems.append("no sources found under src/ and include/")
    for path in sorted(sources):
        here = folder_of(path)
        if here not in LAYERS:
            problems.append(f"{path.relative_to(ROOT)}: folder '{here}' is not in the layer table")
            continue
        for name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            there = included_folder(name)
            if there is None:
                # A name without a folder is a file beside the includer (allowed in its own folder only).
                if not (path.parent / name).exists():
                    problems.append(f"{path.relative_to(ROOT)}: includes \"{name}\", which is no file of its folder")
                continue
            if there not in LAYERS:
                problems.append(f"{path.relative_to(ROOT)}: includes \"{name}\" of unknown folder '{there}'")
                continue
            if there == here:
                continue
            edges.setdefault(here, set()).add(there)
            if here == "duxo":
                problems.append(f"{path.relative_to(ROOT)}: the public header includes \"{name}\"")
            elif LAYERS[there] > LAYERS[here]:
                problems.append(f"{path.relative_to(ROOT)}: includes \"{name}\" of a higher layer ({there})")
            elif LAYERS[there] == LAYERS[here]:
                problems.append(f"{path.relative_to(ROOT)}: includes \"{name}\" of a folder beside it ({there})")

    # Cycles between folders (the rules above exclude them; this says so independently).
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                problems.append("cycle between folders: " + " -> ".join(trail + [node, nxt]))
            elif nxt not in state:
                visit(nxt, trail + [node])
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node, [])

    for problem in problems:
        print(problem)
    print(f"{len(sources)} files checked, {'FAILED' if problems else 'layers kept'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
