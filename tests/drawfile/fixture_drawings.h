// Drawings described for dwgfile.py that several drawing-file tests share.
#pragma once

#include <string>

namespace drawfile_test {

// Every item kind, symbols placing symbols, an empty symbol, nested groups and every list; the
// version is set by the expression that uses it (EVERY_KIND_DRAWING % version).
inline const char* const EVERY_KIND_SETUP = R"(
door = Symbol("DOOR", [Line(0, 0, 0, 1, color=2), Arc(0, 0, 1, 0, 1.5, style=1)], box=(9, 9, 9, 9), note="leaf")
frame = Symbol("FRAME", [Instance("DOOR", x=2, y=0.5), Line(0, 0, 4, 0)], box=(7, 7, 8, 8))
empty = Symbol("EMPTY", [], box=(1, 2, 3, 4))
def every_kind(version):
    return Drawing(version=version, store_name="Sheet 1",
        symbols=[door, frame, empty],
        visible=[Line(1, 2, 3, 4, layer=7, color=3, style=5, spare=9),
                 Line(1, 0, 1, 5),
                 Line(0, 2, 6, 2, style=63),
                 Arc(5, 5, 2, 1.0, -3.0, layer=2),
                 Marker(5, 6, 0.25, 0.5, 0.75, 0.125, style=2),
                 Text("LMHi\nthere", 1, 1, 0.1, 0.2, 0.5, 0.25, style=14, color=4),
                 Polygon([(0, 0), (1, 0), (1, 1)], flags=0x3B, poly_spare=b"\x01\x02\x03\x04", layer=4),
                 Instance("FRAME", x=3, y=4, scale_x=2, scale_y=3, rotation=0.5, slant=0.25, note="placed"),
                 Instance("EMPTY", layer=9)],
        groups=[Group([Line(0, 0, 1, 1), Group([Text("RBx", 0, 0)], kind=3, name="inner")],
                      name="G1", note="g", x=1, y=2)],
        masked=[Marker(9, 9, 1)],
        range_names=[(1, "north")], layer_names=[(0, "base"), (7, "walls")])
)";

// Globals whose every field holds a value of its own, so that a field read or written in the
// wrong place shows.
inline const char* const DISTINCT_GLOBALS =
    "Globals(bytes13=list(range(1, 14)), text1=b'first', text2=b'second', table16=list(range(20, 36)),"
    " shorts=list(range(-10, 11)), floats=[i + 0.5 for i in range(26)], doubles=[i + 0.25 for i in range(13)],"
    " floats4=[100, 101, 102, 103], views=[(v, v + 0.5, -v, 7) for v in range(16)], extra_byte=0xEE)";

// A version-300 drawing whose drawing-level records all differ from the defaults: sheet setup,
// header texts and creation date, globals, view names and both name lists.
inline std::string distinct_records_drawing() {
    return std::string("Drawing(version=300, sheet=bytes(range(52)), product_name='Prod', program_name='Prog',"
                       " company_name='Co', version_text='2.0', created=(1987, 4, 9, 8, 7, 6), globals=") +
           DISTINCT_GLOBALS +
           ", view_names=['Plan %d' % v for v in range(16)], range_names=[(15, 'last'), (0, 'first')],"
           " layer_names=[(255, 'top'), (1, 'one'), (128, 'mid')], visible=[Line(0, 0, 1, 1)])";
}

}  // namespace drawfile_test
