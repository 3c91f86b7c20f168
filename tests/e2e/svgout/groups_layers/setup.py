# Layers: each run of items on one layer is a <g> of class layer-N (the first run of a layer also
# carries the id layer-N), so that a style sheet can hide a layer; items keep their drawing order.
# Groups are <g class="group"> (their name as the title) holding their members, nested groups too;
# the group list follows the visible list. The masked list is left out, and the extents (view
# box) do not count it.
from dwgfile import *

inner = Group([Line(7, 7, 8, 8, color=12, style=4, layer=2), Text("LMdeep", 7, 6, color=13, layer=2)],
              name="INNER", kind=5)
Drawing(visible=[Line(0, 0, 1, 1, color=1, layer=1),
                 Line(1, 0, 2, 1, color=1, layer=1),
                 Line(2, 0, 3, 1, color=2, layer=1),
                 Line(3, 0, 4, 1, color=2, layer=3),
                 Group([Line(2, 2, 3, 3, color=10, layer=3), inner, Line(4, 4, 5, 5, layer=3)], name="OUTER"),
                 Line(4, 0, 5, 1, color=3, layer=1)],
        masked=[Line(-50, -50, 50, 50, color=11)],
        groups=[Group([Arc(20, 20, 1, 0.0, 1.0, color=15, layer=6)], name="G1", kind=3),
                Line(-1, -1, -2, -2, color=16, layer=6)],
        layer_names=[(1, "walls")]).save("plan.dwg")
