#include "api/directions.h"

#include <cctype>

#include "api/conversion.h"
#include "base/messages.h"
#include "base/pool.h"
#include "drawfile/framing.h"
#include "dxfin/convert.h"
#include "dxfin/extended_reader.h"
#include "dxfin/sections.h"
#include "dxfout/groups.h"

namespace {

void report_memory_use(std::int64_t baseline) {
    std::int64_t after = pool_free_bytes();
    show_message(format_message(">>>> Drawing file uses about %lldK of memory.",
                                static_cast<long long>((baseline - after) / 1024)));
}

int convert_drawing_to_dxf(Conversion& conversion) {
    std::int64_t baseline = pool_free_bytes();
    console_printf(">>>> Reading drawing file...\n");
    if (read_drawing_file(conversion.input()) == 0) {
        console_printf("!!!! Cannot read korvid drawing file.\n");
        abort_conversion();
    }
    report_memory_use(baseline);
    conversion.close_input();
    console_printf(">>>> Writing DXF file...\n");
    write_dxf(conversion.output(), conversion.dxf_out_options());
    // A write that failed on the way (a full disk) is reported by the close.
    return conversion.close_output() ? 0 : conversion.report_write_failure();
}

int convert_dxf_to_drawing(Conversion& conversion) {
    console_printf(">>>> Reading DXF file...\n");
    const DxfInOptions& options = conversion.dxf_in_options();
    if (options.extended) {
        read_dxf_extended(conversion.input(), options);
    } else {
        read_dxf_sections(conversion.input(), options);
    }
    std::int64_t baseline = pool_free_bytes();
    console_printf(">>>> Writing drawing file...\n");
    convert_dxf(conversion.dxf_in_options());
    write_drawing_file(conversion.output());
    report_memory_use(baseline);
    return conversion.close_output() ? 0 : conversion.report_write_failure();
}

const DirectionRow ROWS[] = {
    {'A', "Convert korvid drawing file (.dwg) to DXF", "Enter korvid drawing file to convert", "Enter output DXF file",
     ".dwg", ".dxf", FileFormat::Drawing, FileFormat::Dxf, convert_drawing_to_dxf},
    {'D', "Convert DXF file to korvid drawing file (.dwg)", "Enter DXF file to convert",
     "Enter output korvid drawing file", ".dxf", ".dwg", FileFormat::Dxf, FileFormat::Drawing, convert_dxf_to_drawing},
};

}  // namespace

std::span<const DirectionRow> direction_rows() { return ROWS; }

const DirectionRow* find_direction(char letter) {
    char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const DirectionRow& row : ROWS) {
        if (row.letter == wanted) return &row;
    }
    return nullptr;
}
