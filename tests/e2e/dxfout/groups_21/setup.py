# Group members are written in place, nested groups too, in the list-walk order; ENTITIES holds
# the visible, then the masked, then the group list. The extents count the group list and not
# the masked list. Pairs met only inside groups get LAYER entries after the registered ones.
from dwgfile import *

inner = Group([Line(7, 7, 8, 8, color=12, style=4), Text("LMdeep", 7, 6, color=13)], name="INNER", kind=5)
Drawing(symbols=[Symbol("S", [Line(0, 0, 1, 0, color=14)], box=(0, 0, 1, 0))],
        visible=[Line(0, 0, 1, 1, color=1),
                 Group([Line(2, 2, 3, 3, color=10), inner, Instance("S", 4, 4)], name="OUTER")],
        masked=[Line(-50, -50, 50, 50, color=11)],
        groups=[Group([Arc(20, 20, 1, 0.0, 1.0, color=15)], name="G1", kind=3),
                Line(-1, -1, -2, -2, color=16)]).save("plan.dwg")
