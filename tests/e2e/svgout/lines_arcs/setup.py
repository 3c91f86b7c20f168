# Lines in every line style (dashes in pixels at the picture's size: the strokes keep their
# width when zoomed, and their dashes with them), a style above 7 drawn solid; colours from the
# DXF colour table, 7 and 0 in the foreground colour. Arcs as SVG arc commands: counter-clockwise
# (sweep flag 1), clockwise (negative sweep), more than half a turn (large-arc flag), a negative
# radius (end points opposite the centre); a sweep of 2 pi or more is a circle. Items whose
# coordinates are not finite are left out. Coordinates are written from the drawing's lower left.
import math
from dwgfile import *

lines = [Line(0, y, 10, y, style=y, color=y + 1) for y in range(9)]
Drawing(visible=lines + [
    Line(0, 9, 10, 9, color=7), Line(0, 10, 10, 10, color=0), Line(0, 11, float("nan"), 11, color=3),
    Arc(20, 0, 2, 0.0, math.pi / 2, color=1),
    Arc(20, 5, 2, math.pi, -math.pi / 2, color=2),
    Arc(20, 10, 2, 0.25, 4.0, color=3, style=1),
    Arc(30, 0, -1, 0.0, math.pi / 2, color=4),
    Arc(30, 5, 1.5, 1.0, 2 * math.pi, color=5),
    Arc(30, 10, 1, 0.0, 7.0, color=6, layer=3),
]).save("plan.dwg")
