// Writes one drawing with dxflib's own writer, as R12 or R2000, for the -x producers test:
// a line, an arc, a circle, a point, a left and a centred text, a closed bulged polyline and an
// INSERT of a block.  Usage: dxflib_writer R12|R2000 OUTPUT
#include <cstring>
#include <dl_dxf.h>
#include <memory>
#include <string>

// Emits the drawing in DXF order: header, tables, blocks, entities, then objects for R2000 only.
// dxf formats the records while dw, the writer on the output file, brackets sections and tables,
// so each one opened has to be ended before the next begins. A version argument other than R12
// selects R2000; a wrong argument count returns 2, an output that cannot be opened 1.
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    bool r12 = std::strcmp(argv[1], "R12") == 0;
    DL_Dxf dxf;
    std::unique_ptr<DL_WriterA> dw(dxf.out(argv[2], r12 ? DL_Codes::AC1009 : DL_Codes::AC1015));
    if (!dw) return 1;
    DL_Attributes on_walls("walls", 256, -1, "BYLAYER", 1.0);
    // writeHeader leaves its section open, hence the sectionEnd that follows.
    dxf.writeHeader(*dw);
    dw->sectionEnd();
    dw->sectionTables();
    dxf.writeVPort(*dw);
    dw->tableLinetypes(3);
    dxf.writeLinetype(*dw, DL_LinetypeData("BYBLOCK", "BYBLOCK", 0, 0, 0.0));
    dxf.writeLinetype(*dw, DL_LinetypeData("BYLAYER", "BYLAYER", 0, 0, 0.0));
    dxf.writeLinetype(*dw, DL_LinetypeData("CONTINUOUS", "Continuous", 0, 0, 0.0));
    dw->tableEnd();
    dw->tableLayers(2);
    dxf.writeLayer(*dw, DL_LayerData("0", 0), DL_Attributes("", DL_Codes::black, 100, "CONTINUOUS", 1.0));
    dxf.writeLayer(*dw, DL_LayerData("walls", 0), DL_Attributes("", DL_Codes::red, 100, "CONTINUOUS", 1.0));
    dw->tableEnd();
    dw->tableStyle(1);
    dxf.writeStyle(*dw, DL_StyleData("standard", 0, 0.0, 1.0, 0.0, 0, 2.5, "txt", ""));
    dw->tableEnd();
    dxf.writeView(*dw);
    dxf.writeUcs(*dw);
    dw->tableAppid(1);
    dxf.writeAppid(*dw, "ACAD");
    dw->tableEnd();
    dxf.writeDimStyle(*dw, 1, 1, 1, 1, 1);
    // The call without a name opens the table, so it must precede the named record and the
    // tableEnd.
    dxf.writeBlockRecord(*dw);
    dxf.writeBlockRecord(*dw, "mark");
    dw->tableEnd();
    dw->sectionEnd();
    dw->sectionBlocks();
    dxf.writeBlock(*dw, DL_BlockData("*Model_Space", 0, 0.0, 0.0, 0.0));
    dxf.writeEndBlock(*dw, "*Model_Space");
    dxf.writeBlock(*dw, DL_BlockData("*Paper_Space", 0, 0.0, 0.0, 0.0));
    dxf.writeEndBlock(*dw, "*Paper_Space");
    dxf.writeBlock(*dw, DL_BlockData("mark", 0, 1.0, 1.0, 0.0));
    dxf.writeLine(*dw, DL_LineData(0.0, 1.0, 0.0, 2.0, 1.0, 0.0), on_walls);
    dxf.writeCircle(*dw, DL_CircleData(1.0, 1.0, 0.0, 0.5), on_walls);
    dxf.writeEndBlock(*dw, "mark");
    dw->sectionEnd();
    dw->sectionEntities();
    dxf.writeLine(*dw, DL_LineData(25.0, 30.0, 0.0, 100.0, 120.0, 0.0), on_walls);
    dxf.writeArc(*dw, DL_ArcData(10.0, 10.0, 0.0, 5.0, 30.0, 200.0), on_walls);
    dxf.writeCircle(*dw, DL_CircleData(-20.0, 5.0, 0.0, 2.5), on_walls);
    dxf.writePoint(*dw, DL_PointData(10.0, 45.0, 0.0), on_walls);
    dxf.writeText(*dw, DL_TextData(5.0, 60.0, 0.0, 0.0, 0.0, 0.0, 2.0, 1.0, 0, 0, 0, "Left", "standard", 0.0),
                  on_walls);
    // Horizontal justification 1 centres the text on the second point, which therefore repeats the
    // first; the left text leaves it zero.
    dxf.writeText(*dw, DL_TextData(50.0, 60.0, 0.0, 50.0, 60.0, 0.0, 2.0, 1.0, 0, 1, 0, "Centred", "standard", 0.0),
                  on_walls);
    dxf.writePolyline(*dw, DL_PolylineData(3, 0, 0, 1), on_walls);
    // Bulge 0.5 is the tangent of a quarter of the arc's angle, here about 106 degrees; over the
    // 8-unit chord the arc dips 2 units, to y = -12.
    dxf.writeVertex(*dw, DL_VertexData(0.0, -10.0, 0.0, 0.5));
    dxf.writeVertex(*dw, DL_VertexData(8.0, -10.0, 0.0, 0.0));
    dxf.writeVertex(*dw, DL_VertexData(8.0, -4.0, 0.0, 0.0));
    dxf.writePolylineEnd(*dw);
    // The block's base point (1, 1) lands on (40, 40); scaled by 2 and turned 45 degrees, its
    // line's end (2, 1) goes to about (41.41, 41.41).
    dxf.writeInsert(*dw, DL_InsertData("mark", 40.0, 40.0, 0.0, 2.0, 2.0, 1.0, 45.0, 1, 1, 0.0, 0.0), on_walls);
    dw->sectionEnd();
    // R12 has no OBJECTS section.
    if (!r12) {
        dxf.writeObjects(*dw);
        dxf.writeObjectsEnd(*dw);
    }
    dw->dxfEOF();
    dw->close();
    return 0;
}
