# line_style_scale 2.0 halves every dash, gap and total of the LTYPE table.
from dwgfile import *

g = Globals()
g.floats[11] = 2.0
Drawing(globals=g, visible=[Line(0, 0, 5, 0, style=1), Line(0, 1, 5, 1, style=7)]).save("plan.dwg")
