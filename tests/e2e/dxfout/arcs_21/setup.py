# Sweeps pi/2, -pi/2 (reversed: 270 to 0), 2 pi and -2 pi (circles without angles), and starts
# that leave 0 to 360 by less than a turn (wrapped once).
import math
from dwgfile import *

Drawing(visible=[Arc(0, 0, 1, 0.0, math.pi / 2, color=2, style=1, layer=3),
                 Arc(0, 0, 2, 0.0, -math.pi / 2, color=2),
                 Arc(5, 5, 1, 0.0, 2 * math.pi, color=3),
                 Arc(5, 5, 2, 0.0, -2 * math.pi, color=3),
                 Arc(9, 0, 1, 1.5 * math.pi, math.pi, color=4),
                 Arc(9, 0, 2, math.pi / 2, -math.pi, color=4)]).save("plan.dwg")
