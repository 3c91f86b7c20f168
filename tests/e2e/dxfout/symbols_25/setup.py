# A places B twice and is the last symbol (the list handle), so the BLOCKS walk meets A first:
# B is written before A, each once. UNUSED is placed nowhere: no BLOCK. CHAIR.SYM is CHAIR.
# In the 2.1 flavour the used symbols give (0, 0) layer 1; pairs met only inside symbols
# (5, 1), (6, 0) and (7, 3) still get their LAYER entries, numbered in the order they are met.
from dwgfile import *

b = Symbol("B", [Line(0, 0, 1, 0, color=5, style=1)], box=(0, 0, 1, 0))
unused = Symbol("UNUSED", [Line(0, 0, 1, 1, color=9)], box=(0, 0, 1, 1))
chair = Symbol("CHAIR.SYM", [Polygon([(0, 0), (1, 0), (1, 1)], flags=POLY_CLOSED, color=7, style=3)],
               box=(0, 0, 1, 1))
a = Symbol("A", [Instance("B", 0, 1), Instance("B", 0, 2), Arc(0, 0, 1, 0.0, 1.0, color=6)], box=(-1, -1, 1, 2))
Drawing(symbols=[b, unused, chair, a],
        visible=[Instance("A", 10, 10, 2.0, rotation=0.5, color=4, layer=8),
                 Instance("CHAIR.SYM", 20, 10, 1.5, 0.5),
                 Line(0, 0, 30, 30, color=5, style=1)]).save("plan.dwg")
