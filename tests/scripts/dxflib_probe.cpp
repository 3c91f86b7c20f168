// Reads a DXF file with dxflib and prints what it found, one line per table entry, block and
// entity, for the interop test to compare: the keyword, the layer, then the values.
#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>

#include <cstdio>
#include <string>

namespace {

// Turns dxflib's parse callbacks into stdout lines, in the order the reader meets the objects.
// main hands one Probe to DL_Dxf::in, which sets the inherited attributes before it calls back for
// an entity, so layer() gives the layer of the entity being printed. The probe itself keeps
// nothing between callbacks.
class Probe : public DL_CreationAdapter {
public:
    // The colour comes from attributes because DL_LayerData carries only the name and flags.
    void addLayer(const DL_LayerData& data) override { std::printf("LAYER %s %d\n", data.name.c_str(), attributes.getColor()); }
    void addLinetype(const DL_LinetypeData& data) override { std::printf("LTYPE %s %d\n", data.name.c_str(), data.numberOfDashes); }
    void addTextStyle(const DL_StyleData& data) override { std::printf("STYLE %s %s\n", data.name.c_str(), data.primaryFontFile.c_str()); }
    void addBlock(const DL_BlockData& data) override { std::printf("BLOCK %s %g %g\n", data.name.c_str(), data.bpx, data.bpy); }
    void endBlock() override { std::printf("ENDBLK\n"); }
    void addLine(const DL_LineData& d) override {
        // %g keeps six significant digits, so 1234567 prints as 1.23457e+06.
        std::printf("LINE %s %g %g %g %g\n", layer().c_str(), d.x1, d.y1, d.x2, d.y2);
    }
    void addArc(const DL_ArcData& d) override {
        std::printf("ARC %s %g %g %g %g %g\n", layer().c_str(), d.cx, d.cy, d.radius, d.angle1, d.angle2);
    }
    void addCircle(const DL_CircleData& d) override {
        std::printf("CIRCLE %s %g %g %g\n", layer().c_str(), d.cx, d.cy, d.radius);
    }
    void addText(const DL_TextData& d) override {
        std::printf("TEXT %s %g %g %g %g %s\n", layer().c_str(), d.ipx, d.ipy, d.height, d.angle, d.text.c_str());
    }
    void addPolyline(const DL_PolylineData& d) override { std::printf("POLYLINE %s %d\n", layer().c_str(), d.flags); }
    // Prints no layer: vertices belong to the POLYLINE line printed before them.
    void addVertex(const DL_VertexData& d) override { std::printf("VERTEX %g %g\n", d.x, d.y); }
    void addInsert(const DL_InsertData& d) override {
        std::printf("INSERT %s %s %g %g %g %g %g\n", layer().c_str(), d.name.c_str(), d.ipx, d.ipy, d.sx, d.sy, d.angle);
    }

private:
    std::string layer() const { return attributes.getLayer(); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dxflib_probe file.dxf\n");
        return 2;
    }
    Probe probe;
    DL_Dxf dxf;
    // A failed open is reported on stdout among the results, with exit code 1; a usage error goes
    // to stderr with 2.
    if (!dxf.in(argv[1], &probe)) {
        std::printf("CANNOT-OPEN\n");
        return 1;
    }
    return 0;
}
