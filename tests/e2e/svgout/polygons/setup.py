# Polygons: open (a path), closed (Z), filled (filled in the item's colour, outlined too), filled
# and closed, dashed, a single point; one with a point that is not finite is left out.
from dwgfile import *

Drawing(visible=[
    Polygon([(0, 0), (2, 0), (2, 2)], color=1),
    Polygon([(3, 0), (5, 0), (5, 2)], flags=POLY_CLOSED, color=2),
    Polygon([(6, 0), (8, 0), (8, 2)], flags=POLY_FILLED, color=3),
    Polygon([(9, 0), (11, 0), (11, 2), (9, 2)], flags=POLY_FILLED | POLY_CLOSED, color=250, style=2),
    Polygon([(12, 1)], color=5),
    Polygon([(0, 3), (float("inf"), 3)], color=6),
]).save("plan.dwg")
