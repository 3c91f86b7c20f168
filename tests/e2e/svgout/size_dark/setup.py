# -s400x400 fits the wide drawing into 400 by 400 pixels (dashes follow the pixels per unit);
# -b paints a black background with colour 7 (and 0) white; -o names the picture.
from dwgfile import *

Drawing(visible=[Line(0, 0, 10, 0, color=7, style=1), Line(0, 2, 10, 2, color=0), Text("LMtext", 0, 1, color=7)]).save("plan.dwg")
