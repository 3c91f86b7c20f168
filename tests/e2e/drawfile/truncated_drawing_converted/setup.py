# A version-300 drawing cut in the middle of its third visible item: the symbol list and the
# first two visible items are converted, the rest of the file is missing.
from dwgfile import Drawing, Instance, Line, Symbol, Text

full = Drawing(symbols=[Symbol("MARK", [Line(0, 0, 1, 1)], box=(0, 0, 1, 1))],
               visible=[Line(0, 0, 4, 0, color=2), Instance("MARK", x=2, y=2),
                        Text("LMcut off", 1, 1), Line(5, 5, 6, 7)],
               masked=[Line(9, 9, 8, 8)]).to_bytes()
open("cut.dwg", "wb").write(full[:full.index(b"LMcut") + 3])
