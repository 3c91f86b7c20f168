# A closed outline repeats its first point as a last VERTEX and has flag 1; an open one not.
# The filled flag and the other bits are not written.
from dwgfile import *

Drawing(visible=[Polygon([(0, 0), (4, 0), (4, 3)], flags=POLY_CLOSED | POLY_FILLED, color=2, style=1, layer=9),
                 Polygon([(5, 0), (6, 1), (7, 0)], flags=0x00F8, color=3)]).save("plan.dwg")
