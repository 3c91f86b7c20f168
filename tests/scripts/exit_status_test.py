#!/usr/bin/env python3
"""The run sequence of both directions from the outside: the driver's progress lines in their
order, status 0 after a clean conversion, 255 when the output cannot be written completely (the
output name leads to /dev/full), and status 1 with "!!!! Cannot read korvid drawing file." for a
file that is not a drawing. Usage: exit_status_test.py <duxo binary>.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
from dwgfile import Drawing, Line, Text  # noqa: E402

DXF_LINE = b"  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n  0\nENDSEC\n  0\nEOF\n"
MEMORY_FIRST = re.compile(rb">>>> Available memory is \d+K bytes\.\n")
MEMORY_USE = rb">>>> Drawing file uses about -?\d+K of memory\.\n"


def run(binary, directory, *args):
    result = subprocess.run([binary, *args], cwd=directory, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
    assert MEMORY_FIRST.match(result.stdout), f"first line of {args}: {result.stdout[:80]!r}"
    return result.returncode, result.stdout


def in_order(transcript, *patterns):
    """Each pattern is found as a whole line, after the one before."""
    at = 0
    for pattern in patterns:
        match = re.compile(rb"(?m)^" + pattern).search(transcript, at)
        assert match, f"{pattern!r} missing after byte {at} of {transcript!r}"
        at = match.end()


def main():
    binary = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory(prefix="duxo-status-") as d:
        drawing = Drawing(version=300, visible=[Line(0, 0, 10, 0), Text("LMRoom", 1, 1, 0.1, 0.2)])
        with open(os.path.join(d, "plan.dwg"), "wb") as f:
            f.write(drawing.to_bytes())
        with open(os.path.join(d, "line.dxf"), "wb") as f:
            f.write(DXF_LINE)
        with open(os.path.join(d, "notes.dwg"), "wb") as f:
            f.write(b"These are not the drawings you are looking for.\n" * 20)
        os.symlink("/dev/full", os.path.join(d, "full.dxf"))
        os.symlink("/dev/full", os.path.join(d, "full.dwg"))

        def case(name, check):
            nonlocal failures
            try:
                check()
                print(f"ok   {name}")
            except AssertionError as error:
                failures += 1
                print(f"FAIL {name}: {error}")

        def to_dxf():
            status, out = run(binary, d, "plan", "-cA")
            assert status == 0, f"status {status}: {out!r}"
            in_order(out, rb">>>> Reading drawing file\.\.\.\n", MEMORY_USE, rb">>>> Writing DXF file\.\.\.\n")
            with open(os.path.join(d, "plan.dxf"), "rb") as f:
                assert f.read().endswith(b"EOF\n"), "the DXF file does not end with EOF"

        def to_dxf_full():
            status, out = run(binary, d, "plan", "-cA", "-ofull.dxf")
            assert status == 255, f"status {status}: {out!r}"
            in_order(out, rb">>>> Writing DXF file\.\.\.\n")
            assert out.endswith(b"!!!! Cannot write full.dxf: No space left on device\n"), f"transcript {out!r}"

        def to_drawing():
            status, out = run(binary, d, "line", "-cD")
            assert status == 0, f"status {status}: {out!r}"
            in_order(out, rb">>>> Reading DXF file\.\.\.\n", rb">>>> Writing drawing file\.\.\.\n", MEMORY_USE)
            assert os.path.getsize(os.path.join(d, "line.dwg")) > 0, "the drawing file is empty"

        def to_drawing_full():
            status, out = run(binary, d, "line", "-cD", "-ofull.dwg")
            assert status == 255, f"status {status}: {out!r}"
            in_order(out, rb">>>> Writing drawing file\.\.\.\n", MEMORY_USE)
            assert out.endswith(b"!!!! Cannot write full.dwg: No space left on device\n"), f"transcript {out!r}"

        def not_a_drawing():
            status, out = run(binary, d, "notes", "-cA")
            assert status == 1, f"status {status}: {out!r}"
            assert out.endswith(b"!!!! Cannot read korvid drawing file.\n"), f"transcript {out!r}"
            assert b"Writing DXF file" not in out and b"uses about" not in out, f"transcript {out!r}"
            left = [n for n in os.listdir(d) if "notes" in n and n != "notes.dwg"]
            assert left == [], f"the stopped run left {left}"

        case("drawing file to DXF ends with status 0", to_dxf)
        case("DXF output that cannot be written gives 255", to_dxf_full)
        case("DXF to drawing file ends with status 0", to_drawing)
        case("drawing output that cannot be written gives 255", to_drawing_full)
        case("a file that is not a drawing ends with status 1", not_a_drawing)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
