# A drawing file whose logo is none of the three: nothing after the logo is read.
from dwgfile import Drawing, Line

Drawing(logo=b"Korvid 1 Vana-3 (555) 730-2265\n", visible=[Line(0, 0, 1, 1)]).save("bad.dwg")
