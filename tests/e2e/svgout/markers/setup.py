# Every marker shape once, defined once in <defs> and placed by <use> at its size and rotation;
# the filled shapes get the item's colour as fill. A shape number past the table shows the first
# shape (as the DXF writer names it); a marker of size 0 is a dot, as CAD programs show a point.
import math
from dwgfile import *

markers = [Marker(2 * (i % 6), 2 * (i // 6), 1.0, style=i, color=1 + i % 6) for i in range(23)]
Drawing(visible=markers + [
    Marker(0, 10, 0.5, rotation=math.pi / 4, style=13, color=3),
    Marker(2, 10, 2.0, rotation=math.pi, style=99, color=4),
    Marker(4, 10, 0.0, style=5, color=5),
]).save("plan.dwg")
