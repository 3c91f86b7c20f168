# An instance naming a symbol the file does not define is left out; reading goes on.
from dwgfile import Drawing, Instance, Line

Drawing(version=100, visible=[Line(0, 0, 1, 0), Instance("GHOST", x=3, y=3), Line(0, 0, 0, 2)]).save("ghost.dwg")
