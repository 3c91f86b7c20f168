# Nothing in the visible and group lists: the extents stay empty (+1e38 / -1e38). The masked
# line does not count toward them. 2.4999 is below 2.5: the 2.1 flavour, with its layer entry.
from dwgfile import *

Drawing(masked=[Line(1, 1, 2, 2, color=4)]).save("plan.dwg")
