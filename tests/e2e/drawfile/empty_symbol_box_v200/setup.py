# A version-200 drawing placing a symbol without items: its box is 0, 0, 0, 0 (stored box
# ignored), so the extents reach the instance's position and nothing more.
from dwgfile import Drawing, Instance, Line, Symbol

Drawing(version=200, symbols=[Symbol("EMPTY", [], box=(-50, -50, 50, 50))],
        visible=[Line(1, 1, 2, 2), Instance("EMPTY", x=5, y=5)]).save("old.dwg")
