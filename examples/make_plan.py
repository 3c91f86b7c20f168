#!/usr/bin/env python3
"""Builds examples/plan.dwg, a small floor plan as a version-300 drawing file: walls, a door and a
window symbol, a wall-unit symbol that places both, room labels, a filled column, a closed
outline, markers, a dimension group and named layers.

    python3 examples/make_plan.py            # writes examples/plan.dwg next to this script
    python3 examples/make_plan.py out.dwg    # or wherever you like
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
from dwgfile import (POLY_CLOSED, POLY_FILLED, Arc, Drawing, Group, Instance, Line, Marker,  # noqa: E402
                     Polygon, Symbol, Text)

WALLS, DOORS, TEXT, DIMS = 1, 2, 3, 4

door = Symbol("DOOR", [
    Line(0, 0, 0, 0.9, layer=DOORS, color=2),
    Arc(0, 0, 0.9, 0.0, math.pi / 2, layer=DOORS, color=2, style=1),
], box=(0, 0, 0.9, 0.9), note="single leaf, 900")

window = Symbol("WINDOW", [
    Line(0, 0, 1.2, 0, layer=DOORS, color=5),
    Line(0, 0.1, 1.2, 0.1, layer=DOORS, color=5),
    Line(0, 0, 0, 0.1, layer=DOORS, color=5),
    Line(1.2, 0, 1.2, 0.1, layer=DOORS, color=5),
], box=(0, 0, 1.2, 0.1))

wall_unit = Symbol("WALLUNIT", [
    Instance("DOOR", x=0.2, y=0.0, layer=DOORS),
    Instance("WINDOW", x=1.5, y=0.0, layer=DOORS),
    Line(0, 0, 3.0, 0, layer=WALLS, color=7),
], box=(0, 0, 3.0, 0.9))

walls = [
    Line(0, 0, 8, 0, layer=WALLS, color=7),
    Line(8, 0, 8, 6, layer=WALLS, color=7),
    Line(8, 6, 0, 6, layer=WALLS, color=7),
    Line(0, 6, 0, 0, layer=WALLS, color=7),
    Line(4, 0, 4, 3.5, layer=WALLS, color=7),
    Line(0, 3.5, 8, 3.5, layer=WALLS, color=7, style=2),
    Line(4, 3.5, 5.2, 4.7, layer=WALLS, color=1),
]

labels = [
    Text("CMKitchen", 2.0, 1.8, 0.15, 0.25, layer=TEXT, color=3, style=12),
    Text("CMLiving\nroom", 6.0, 1.8, 0.15, 0.25, layer=TEXT, color=3, style=13),
    Text("LMHall", 0.5, 4.8, 0.12, 0.2, layer=TEXT, color=3, style=14, rotation=math.pi / 2),
    Text("RBScale 1:50", 7.8, -0.8, 0.1, 0.18, layer=TEXT, color=4, style=15, slant=0.2),
]

shapes = [
    Polygon([(3.8, 2.8), (4.2, 2.8), (4.2, 3.2), (3.8, 3.2)], flags=POLY_FILLED | POLY_CLOSED,
            layer=WALLS, color=8),
    Polygon([(5.0, 4.0), (7.5, 4.0), (7.5, 5.5), (5.0, 5.5)], flags=POLY_CLOSED | 0x08,
            layer=WALLS, color=6, style=3),
    Polygon([(0.5, 0.5), (1.0, 1.2), (1.5, 0.5), (2.0, 1.2)], layer=DIMS, color=2),
]

places = [
    Instance("WALLUNIT", x=0.5, y=6.0, layer=DOORS),
    Instance("DOOR", x=4.0, y=1.0, rotation=math.pi / 2, layer=DOORS, note="to kitchen"),
    Instance("WINDOW", x=8.0, y=1.0, rotation=math.pi / 2, scale_x=1.5, scale_y=1.0, layer=DOORS),
    Marker(0, 0, 0.2, style=1, layer=DIMS, color=2),
    Marker(8, 6, 0.2, style=3, layer=DIMS, color=2, rotation=math.pi / 4),
]

dimension = Group([
    Line(0, -0.5, 8, -0.5, layer=DIMS, color=2),
    Line(0, -0.3, 0, -0.7, layer=DIMS, color=2),
    Line(8, -0.3, 8, -0.7, layer=DIMS, color=2),
    Text("CB8.00", 4.0, -0.45, 0.1, 0.18, layer=DIMS, color=2, style=12),
], name="DIM1")

unused = Symbol("UNUSED", [Line(0, 0, 1, 1)], box=(0, 0, 1, 1))

plan = Drawing(
    version=300,
    symbols=[door, window, wall_unit, unused],
    visible=walls + labels + shapes + places,
    groups=[dimension],
    masked=[Line(1, 1, 2, 2, layer=WALLS, color=9)],
    store_name="Plan",
    range_names=[(0, "architecture")],
    layer_names=[(WALLS, "walls"), (DOORS, "openings"), (TEXT, "labels"), (DIMS, "dimensions")],
)

if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "plan.dwg")
    plan.save(target)
