# Nothing in the visible and group lists: the extents stay empty (+1e38 / -1e38). The masked
# line does not count toward them. With exactly 2.5 the 2.5 flavour: no LAYER entries.
from dwgfile import *

Drawing(masked=[Line(1, 1, 2, 2, color=4)]).save("plan.dwg")
