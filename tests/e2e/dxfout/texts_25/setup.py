# One TEXT per line: a two-line text at (0, 0) with height 0.2 has its second line at (0, -0.3);
# a final line feed adds no TEXT, two line feeds give an empty TEXT between; a text without
# visible characters gives none. Bytes 237, 241, 248 and others above 127 are spelled out.
# Fonts 14 (italic) and 5 (txt); a rotated text steps its lines along its own downward normal.
# Markers: DIAMOND, ROUND, and a shape above 22 written as CROSS.
import math
from dwgfile import *

Drawing(visible=[Text("LMFirst\nSecond", 0, 0, scale_y=0.2, color=1),
                 Text("CMEnds with LF\n", 0, 2, scale_y=0.2, color=2),
                 Text("RMOne\n\nThree", 0, 4, scale_y=0.4, color=2, style=14),
                 Text("LM", 5, 5),
                 Text("LM90\xf8 \xf10.1 \xed5 \x82\xff", 0, 8, style=5, color=3),
                 Text("LMUp\nDown", 10, 0, scale_y=1.0, rotation=math.pi / 2, style=13),
                 Marker(1, 1, 0.25, style=3, color=4),
                 Marker(2, 2, 0.5, style=22, rotation=math.pi, color=4),
                 Marker(3, 3, 0.5, style=99, color=4)]).save("plan.dwg")
