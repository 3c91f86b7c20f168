/*
 * Writes the TABLES section as group code and value pairs, in the order line types, layers, text
 * styles. Each table states its entry count before its entries, so count and loop must agree. The
 * layer table only reads the registry, so layer pairs have to be registered before it runs.
 */
#include "dxfout/tables.h"

#include <cstdint>

#include "model/linestyles.h"
#include "model/records.h"

namespace {

// The groups of a STYLE entry after its name; the style and its font file share the name.
void write_style_entry(DxfOutput& out, const char* name, int flags, const char* file) {
    write_group_string(out, 0, "STYLE");
    write_group_string(out, 2, name);
    write_group_int(out, 70, flags);
    write_group_real(out, 40, 0.0);
    write_group_real(out, 50, 0.0);
    write_group_int(out, 71, 0);
    write_group_real(out, 41, 0.0);
    write_group_real(out, 42, 0.0);
    write_group_string(out, 3, file);
}

}  // namespace

void write_tables_section(DxfOutput& out) {
    write_group_string(out, 0, "SECTION");
    write_group_string(out, 2, "TABLES");
    write_ltype_table(out);
    write_layer_table(out);
    write_style_table(out);
    write_group_string(out, 0, "ENDSEC");
}

void write_ltype_table(DxfOutput& out) {
    double scale = drawing.globals.line_style_scale();
    write_group_string(out, 0, "TABLE");
    write_group_string(out, 2, "LTYPE");
    write_group_int(out, 70, LINE_STYLE_COUNT);
    for (int style = 0; style < LINE_STYLE_COUNT; ++style) {
        const LineStylePattern& pattern = line_style_patterns[style];
        write_group_string(out, 0, "LTYPE");
        // The index serves as the line type's name; group 6 of a layer entry refers to it by the
        // same number.
        write_group_int(out, 2, style);
        write_group_string(out, 3, pattern.description);
        write_group_int(out, 70, 64);
        write_group_int(out, 72, 65);
        write_group_int(out, 73, pattern.element_count);
        double total = 0.0;
        for (int i = 0; i < pattern.element_count; ++i) {
            const PatternElement& element = pattern.elements[i];
            double length = element.units * PATTERN_UNIT / scale;
            // The sign carries the pen state: positive draws, negative leaves a gap. Doubling the
            // scale halves each length.
            write_group_real(out, 49, element.pen != 0 ? length : -length);
            // Adds the unsigned length, so a dash of 3 and a gap of 1 give a pattern length of 4,
            // not 2.
            total += length;
        }
        write_group_real(out, 40, total);
    }
    write_group_string(out, 0, "ENDTAB");
}

void write_layer_table(DxfOutput& out) {
    write_group_string(out, 0, "TABLE");
    write_group_string(out, 2, "LAYER");
    // An empty registry gives a count of 0 and a table without entries.
    write_group_int(out, 70, count_layers());
    for (const LayerPair* pair = layer_registry(); pair != nullptr; pair = pair->next) {
        write_group_string(out, 0, "LAYER");
        write_group_int(out, 2, pair->number);
        write_group_int(out, 62, pair->color);
        write_group_int(out, 6, pair->style);
        write_group_int(out, 70, 0);
    }
    write_group_string(out, 0, "ENDTAB");
}

void write_style_table(DxfOutput& out) {
    write_group_string(out, 0, "TABLE");
    write_group_string(out, 2, "STYLE");
    // The extra one is the ptmarker entry, written ahead of the fonts.
    write_group_int(out, 70, 1 + FONT_NAME_COUNT);
    write_style_entry(out, "ptmarker", 1, "ptmarks");
    for (const FontName& font : font_names) write_style_entry(out, font.name, 0, font.name);
    write_group_string(out, 0, "ENDTAB");
}
