# The interactive path: menu choice 1, the drawing file's name, the default output name, and
# "n" to the flavour question, which selects the 2.1 flavour.
from dwgfile import *

Drawing(visible=[Line(0, 0, 1, 0, color=3, style=2, layer=5),
                 Text("LMB", 0, 1, color=3, layer=6)]).save("plan.dwg")
