#!/usr/bin/env python3
"""The golden drawing files of tests/e2e/convert hold what the DXF conversion must make of their
input: each case's expected drawing is described here, item by item, with the values worked out
from the conversion rules (attribute resolution, angles in radians as 32-bit floats, list order
reversed against the file, symbols before the symbols that place them), built byte for byte with
dwgfile.py and compared with the golden file (clock fields masked). The e2e cases compare the
program's output with the same golden files, so a golden rewritten wrongly fails here.

Usage: convert_goldens_test.py [binary] (the binary is not used).
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))

from dwgfile import Arc, Drawing, Instance, Line, Polygon, Symbol, Text, f32  # noqa: E402

CASES_DIR = os.path.join(os.path.dirname(HERE), "e2e", "convert")
CLOCK = (42 + 52 + 192, 42 + 52 + 216)
TWO_PI = 6.283185307179586


def rad(degrees):
    return f32(f32(degrees) * math.pi / 180.0)


def arc_from_degrees(cx, cy, r, start, end, **attr):
    s, e = rad(start), rad(end)
    if e < s:
        e = f32(e + TWO_PI)
    sweep = f32(e - s)
    start_angle = f32(math.fmod(s, TWO_PI))
    return Arc(cx, cy, r, start_angle, sweep, **attr)


def circle(cx, cy, r, **attr):
    return Arc(cx, cy, r, 0.0, f32(TWO_PI), **attr)


def text(string, x, y, height, width, rotation=0.0, **attr):
    data = b"LM" + string + b"\n"
    return Text(data, x, y, f32(width), height, rotation, style=attr.pop("style", 12), **attr)


def circle_points(n, r):
    return [(round(r * math.cos(2 * math.pi * i / n), 6), round(r * math.sin(2 * math.pi * i / n), 6))
            for i in range(n)]


def pieces(points, closed):
    """Polygons of at most 320 points; each after the first starts with the last point of the one before."""
    points = list(points) + ([points[0]] if closed else [])
    if len(points) <= 320:
        return [Polygon(points, flags=10 if closed else 8)]
    out, start = [], 0
    while start < len(points) - 1:
        out.append(Polygon(points[start:start + 320], flags=8))
        start += 319
    return out


DOOR_ITEMS = [Line(0, 1, 1, 1), Line(0, 0, 0, 1)]
HALF_PI_F = f32(math.pi / 2)

EXPECTED = {
    # LINE A, then CIRCLE B in the file: the arc comes first.
    "list_order": dict(visible=[circle(5, 5, 2.5), Line(0, 0, 10, 0)]),
    # Layers 0 (7), WALLS (3), DOORS (-5); WINDOWS is not in the table; the last line has no layer.
    "layers": dict(visible=[
        Line(0, 6, 1, 6, layer=0, color=1),
        Line(0, 5, 1, 5, layer=0, color=6),
        Line(0, 4, 1, 4, layer=0, color=1),
        Line(0, 3, 1, 3, layer=0, color=7),
        Line(0, 2, 1, 2, layer=2, color=4),
        Line(0, 1, 1, 1, layer=2, color=5),
        Line(0, 0, 1, 0, layer=1, color=3),
    ]),
    # LTYPE defines CONTINUOUS, DASHED and FENCE; HIDDEN is standard but not defined.
    "line_types": dict(visible=[
        Line(0, 6, 1, 6, layer=2, color=3, style=2),
        Line(0, 5, 1, 5, layer=2, color=3, style=0),
        Line(0, 4, 1, 4, layer=1, color=2, style=2),
        Line(0, 3, 1, 3, color=7, style=0),
        Line(0, 2, 1, 2, color=7, style=0),
        Line(0, 1, 1, 1, color=7, style=0),
        Line(0, 0, 1, 0, color=7, style=2),
    ]),
    # No TABLES: layer 0, own colour or 1, line style 0, font 12 (width ratio 0.875).
    "no_tables": dict(visible=[
        text(b"Plan", 1, 2, 0.5, 0.875 * 0.5),
        Line(0, 1, 3, 5, color=2),
        Line(0, 0, 3, 4),
    ]),
    # Every kind resolves its attributes through the tables: layer WALLS is 1, its colour -5 gives
    # 5 and its line type DASHED style 2 (an instance's style is its kind 2, a text's its font:
    # STYLE TITLE is SIMPLEX, 13; NOTES is complex, 15; a style not in the table gives 12). The
    # SOLID's own CONTINUOUS gives style 0; OTHER is no layer of the table: layer 0.
    "attributes_by_kind": dict(
        symbols=[Symbol("MARK", [Line(0, 0, 1, 0, color=7)], box=(0, 0, 1, 0))],
        visible=[
            Instance("MARK", x=9, y=9, color=4),
            Instance("MARK", x=8, y=8, layer=1, color=5),
            Arc(1, f32(math.cos(math.pi / 2)), 1, f32(math.pi), f32(math.pi), layer=1, color=5, style=2),
            Polygon([(0, 0), (2, 0)], flags=8, layer=1, color=5, style=2),
            Polygon([(1, 0), (0, 0), (0, 1), (1, 1)], flags=11, layer=1, color=5, style=0),
            circle(5, 5, 1, layer=1, color=5, style=2),
            text(b"Plain", 0, 6, 2, 1.75, color=7, style=12),
            text(b"Note", 0, 3, 2, f32(0.5) * 2, layer=1, color=3, style=15),
            text(b"Title", 0, 0, 2, 1.75, layer=1, color=5, style=13),
        ]),
    "zero_length_line": dict(visible=[Line(1, 2, 1, 2.5)]),
    "arc_angles": dict(visible=[arc_from_degrees(5, 0, 2, 90, 90), arc_from_degrees(0, 0, 1, 350, 10)]),
    # SOLID corners 2, 1, 3, 4 (4 left out when it equals 3); TRACE in group order; both flags 11.
    "solid_triangle": dict(visible=[
        Polygon([(0, 5), (2, 5), (0, 6), (2, 6)], flags=11),
        Polygon([(6, 0), (5, 0), (5, 1), (6, 1)], flags=11),
        Polygon([(1, 0), (0, 0), (0, 1)], flags=11),
    ]),
    # %%u converts to nothing: that TEXT gives no item.
    "text_codes": dict(visible=[
        text(b"AB\xf8", 0, 6, 1, 0.875),
        text(b"100%", 0, 2, 1, 0.875),
        text(b"\xed50", 0, 0, 1, 0.875),
    ]),
    "text_widths": dict(visible=[
        text(b"W15", 0, 6, 2, 1.75, rotation=rad(30)),
        text(b"W10", 0, 3, 2, 1.75),
        text(b"W08", 0, 0, 2, f32(0.8) * 2),
    ]),
    # 3 columns by 2 rows, spacing 10 and 5, rotated 90 degrees: the grid stays on the axes.
    "insert_array": dict(
        symbols=[Symbol("DOOR", DOOR_ITEMS, box=(0, 0, 1, 1))],
        visible=[Instance("DOOR", x=x, y=y, rotation=HALF_PI_F) for y in (0, 5) for x in (0, 10, 20)]),
    "undefined_block": dict(
        symbols=[Symbol("DOOR", DOOR_ITEMS, box=(0, 0, 1, 1))],
        visible=[Instance("DOOR", x=2, y=2), Line(0, 0, 1, 1)]),
    # Bulge 1 from (0,0) to (2,0): centre (1, 6.1e-17), radius 1, start and sweep pi; then the chord.
    "bulge_half_circle": dict(visible=[
        Arc(1, f32(math.cos(math.pi / 2)), 1, f32(math.pi), f32(math.pi)),
        Polygon([(0, 0), (2, 0)], flags=8),
    ]),
    "block_base_point": dict(
        symbols=[Symbol("BASE", [Line(0, 0, 2, 0)], box=(0, 0, 2, 0))],
        visible=[Instance("BASE", x=10, y=10)]),
    "empty_block": dict(symbols=[Symbol("EMPTY", [], box=(0, 0, 0, 0))], visible=[Instance("EMPTY", x=3, y=4)]),
    # B's circle spans (-1,-1)-(1,1); A holds B at (5, 0) and a line from the origin.
    "nested_blocks": dict(
        symbols=[Symbol("B", [circle(0, 0, 1)], box=(-1, -1, 1, 1)),
                 Symbol("A", [Line(0, 0, 5, 0), Instance("B", x=5, y=0)], box=(0, -1, 6, 1))],
        visible=[Instance("A")]),
    "door_case": dict(
        symbols=[Symbol("door", [Line(0, 0, 2, 2)], box=(0, 0, 2, 2)),
                 Symbol("DOOR", DOOR_ITEMS, box=(0, 0, 1, 1))],
        visible=[Instance("door", x=5, y=0), Instance("DOOR")]),
    "thickness_3d": dict(visible=[Line(0, 0, 4, 0)]),
    # The menu's direction d with the default output name; the list_order input.
    "interactive": dict(visible=[circle(5, 5, 2.5), Line(0, 0, 10, 0)]),
    # -d: the block's empty TEXT, the INSERT of WINDOW and the empty TEXT fail; the rest stays.
    "option_d": dict(
        symbols=[Symbol("DOOR", [Line(0, 0, 1, 0)], box=(0, 0, 1, 0))],
        visible=[Instance("DOOR", x=3, y=3), Line(0, 0, 5, 5)]),
    # Closed 4 vertices; open 400; closed 400 (last read, so first).
    "polylines": dict(visible=pieces(circle_points(400, 60.0), True) + pieces(circle_points(400, 50.0), False) +
                      pieces([(0, 0), (4, 0), (4, 3), (0, 3)], True)),
}

# Cases that stop before the output is complete: no drawing file is left (the case lists it as absent).
STOPPED = {"redefinition"}


def masked(data):
    if len(data) >= CLOCK[1]:
        data = data[:CLOCK[0]] + b"\0" * (CLOCK[1] - CLOCK[0]) + data[CLOCK[1]:]
    return data


def main():
    failures = []
    cases = sorted(d for d in os.listdir(CASES_DIR) if os.path.isdir(os.path.join(CASES_DIR, d)))
    for case in sorted((set(EXPECTED) | STOPPED) - set(cases)):
        failures.append("%s: described here, but there is no such case" % case)
    for case in cases:
        golden_path = os.path.join(CASES_DIR, case, "expected", "x.dwg")
        if case not in EXPECTED and case not in STOPPED:
            failures.append("%s: no expected drawing described" % case)
            continue
        if case in STOPPED:
            absent_path = os.path.join(CASES_DIR, case, "absent")
            listed = open(absent_path).read().split() if os.path.exists(absent_path) else []
            if os.path.exists(golden_path) or "x.dwg" not in listed:
                failures.append("%s: a stopped run's drawing file should be listed as absent" % case)
            continue
        if not os.path.exists(golden_path):
            failures.append("%s: no golden drawing file" % case)
            continue
        with open(golden_path, "rb") as f:
            golden = f.read()
        want = masked(Drawing(**EXPECTED[case]).to_bytes())
        got = masked(golden)
        if want != got:
            at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
            failures.append("%s: differs at byte %d (expected %d bytes, golden %d)\n  expected %r\n  golden   %r" % (
                case, at, len(want), len(got), want[at - 16:at + 24], got[at - 16:at + 24]))
    for failure in failures:
        print(failure)
    print("%d cases, %d failures" % (len(cases), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
