import os

from dwgfile import Drawing, Line

os.makedirs('sub.d', exist_ok=True)
open("sub.d/plan.dwg", "wb").write(Drawing(version=300, visible=[Line(0, 0, 10, 0)]).to_bytes())
