#!/usr/bin/env python3
"""Writes seed drawing files for the drawing-to-DXF fuzz target into the directory given: every
item kind in each of the three versions, symbols placing symbols, a group, name lists, texts of
several lines and both polygon flag forms. Writes nothing (and says so) while the drawing-file
builder of tests/tools is missing."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
try:
    from dwgfile import (POLY_CLOSED, POLY_FILLED, Arc, Drawing, Group, Instance, Line, Marker, Polygon, Symbol,
                         Text)
except ImportError:
    Drawing = None


def drawings(version):
    door = Symbol("DOOR", [Line(0, 0, 0, 1), Arc(0, 0, 1, 0.0, math.pi / 2)], box=(0, 0, 1, 1))
    frame = Symbol("FRAME.SYM", [Instance("DOOR", x=2, rotation=math.pi / 2), Line(0, 0, 4, 0)], note="frame")
    rich = Drawing(
        version=version,
        symbols=[door, frame, Symbol("UNUSED", [Line(0, 0, 1, 1)])],
        visible=[Line(0, 0, 10, 0, color=3, layer=2, style=1), Line(1, 1, 4, 5),
                 Arc(5, 5, 2, 1.0, -math.pi), Arc(0, 0, 1, 0.0, 2 * math.pi, style=3),
                 Text("LMHello\nworld", 1, 1, 0.1, 0.2, style=14), Text("CM\xed\xf8\xf1 %", 2, 2, 0.1, 0.2, 0.5),
                 Polygon([(0, 0), (1, 0), (1, 1)], flags=POLY_CLOSED | POLY_FILLED),
                 Polygon([(0, 0), (2, 0), (2, 2), (0, 2)], flags=8),
                 Marker(5, 5, 0.25, style=2), Marker(6, 6, 0.5, style=30),
                 Instance("FRAME.SYM", x=3, y=4, scale_x=2, note="n"), Instance("DOOR", x=-1, y=-1)],
        groups=[Group([Line(0, 0, 1, 1), Group([Text("RB ab", 0, 0)], kind=3)], name="G1")],
        masked=[Line(2, 2, 3, 3)],
        range_names=[(1, "north")],
        layer_names=[(0, "base"), (2, "walls"), (5, "doors")])
    yield "rich", rich
    yield "empty", Drawing(version=version)
    yield "lines", Drawing(version=version, visible=[Line(0, 0, 0, 5), Line(0, 0, 5, 0), Line(1, 2, 3, 4)])


def main():
    out = sys.argv[1]
    if Drawing is None:
        print("fuzz: tests/tools/dwgfile.py is missing; no generated drawing seeds")
        return 0
    os.makedirs(out, exist_ok=True)
    for version in (100, 200, 300):
        for name, drawing in drawings(version):
            drawing.save(os.path.join(out, "generated-%s-%d.dwg" % (name, version)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
