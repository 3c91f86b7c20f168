# Symbols: each symbol placed in the picture is defined once in <defs>, after the symbols it
# places (B before A, also when B is reached only through a group inside A), and every instance
# is a <use> with the placement's matrix: scaled, rotated, mirrored (negative scale) and slanted.
# UNUSED is placed nowhere and MASKED only from the masked list: neither is defined.
import math
from dwgfile import *

b = Symbol("B", [Line(0, 0, 1, 0, color=5, style=1), Arc(0, 0, 0.5, 0.0, math.pi, color=2)], box=(-0.5, 0, 1, 0.5))
c = Symbol("C", [Polygon([(0, 0), (1, 0), (0, 1)], flags=POLY_CLOSED | POLY_FILLED, color=3)], box=(0, 0, 1, 1))
a = Symbol("A<&>", [Instance("B", 0, 1), Group([Instance("C", 2, 0)], name="in A"), Line(0, 0, 2, 2, color=6, layer=4)],
           box=(-0.5, 0, 3, 2))
unused = Symbol("UNUSED", [Line(0, 0, 1, 1, color=9)], box=(0, 0, 1, 1))
masked = Symbol("MASKED", [Line(0, 0, 1, 1, color=9)], box=(0, 0, 1, 1))
Drawing(symbols=[b, c, a, unused, masked],
        visible=[Instance("A<&>", 10, 10, 2.0, rotation=0.5, layer=8),
                 Instance("B", 0, 0, -1.0, 1.0),
                 Instance("B", 5, 0, 1.0, 2.0, slant=0.3),
                 Instance("C", 0, 5, 1.5, -1.5, rotation=math.pi / 2)],
        masked=[Instance("MASKED", 0, 0)]).save("plan.dwg")
