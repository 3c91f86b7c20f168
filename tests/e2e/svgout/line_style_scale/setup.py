# A line style scale of 2 halves every dash and gap; the picture is 1024 pixels for 5.2 units.
from dwgfile import *

g = Globals()
g.floats[11] = 2.0
Drawing(globals=g, visible=[Line(0, 0, 5, 0, style=1), Line(0, 1, 5, 1, style=7)]).save("plan.dwg")
