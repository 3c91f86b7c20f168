# Visible list A, B, C: written C, A, B. In the 2.1 flavour the registration walk also starts at
# C: (3, 2) is layer 1 and (3, 0) layer 2, which the text B shares with the line A.
from dwgfile import *

Drawing(visible=[Line(0, 0, 1, 0, color=3, style=0, layer=5),
                 Text("LMB", 0, 1, color=3, layer=6),
                 Line(0, 0, 2, 0, color=3, style=2, layer=7)]).save("plan.dwg")
