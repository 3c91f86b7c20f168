/*
 * Builds the default value of each drawing-level record and assigns the whole set to the calling
 * thread's drawing. That assignment also nulls the name and list pointers, so drawing_set_defaults
 * has to run after drawing_reset_records, or its pool names are lost. The rest stamps dates from
 * the platform clock and converts between font numbers, font names and text metrics, with a
 * fallback for unknown input.
 */
#include "model/records.h"

#include <cstdio>
#include <cstring>
#include <numbers>

#include "base/bits.h"
#include "base/messages.h"
#include "base/platform.h"
#include "base/pool.h"

namespace {

// Writes the low byte first whatever the host's byte order: 17.0f has the bits 0x41880000 and is
// stored as 00 00 88 41.
void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The values fill the 52 bytes exactly: 7 floats (28), one double (8) and 4 floats (16). One more
// value would write past the end.
SheetSetup default_sheet() {
    SheetSetup sheet{};
    const float head[] = {17.0f, 11.0f, 0.75f, 0.5f, 0.5f, 0.5f, 1.0f};
    const float tail[] = {-7.75f, -5.0f, 8.0f, 5.0f};
    std::uint8_t* at = sheet.bytes;
    for (float value : head) {
        put_u32(at, bit_copy<std::uint32_t>(value));
        at += 4;
    }
    // The double 1.0 spelled out low byte first, to match the floats around it.
    const std::uint8_t one_as_double[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    std::memcpy(at, one_as_double, sizeof one_as_double);
    at += sizeof one_as_double;
    for (float value : tail) {
        put_u32(at, bit_copy<std::uint32_t>(value));
        at += 4;
    }
    return sheet;
}

HeaderRecord default_header() {
    HeaderRecord header{};
    std::snprintf(header.product_name, sizeof header.product_name, "%s", "KorvidCAD Zenta");
    std::snprintf(header.program_name, sizeof header.program_name, "%s", "DUXO Conversion");
    std::snprintf(header.company_name, sizeof header.company_name, "%s", "Quenlor Tessalworks");
    std::snprintf(header.version_text, sizeof header.version_text, "%s", "3.01");
    return header;
}

// Fields not assigned here, such as the views and the text settings, stay zero from the braces.
// The copies take their size from the local arrays, so these must match the fields in type and
// length.
DrawingGlobals default_globals() {
    DrawingGlobals g{};
    g.current_color = 1;
    const std::uint8_t bytes[8] = {76, 12, 0, 0, 1, 0, 0, 0};
    std::memcpy(g.byte_settings, bytes, sizeof bytes);
    const std::uint8_t table[16] = {1, 2, 3, 4, 5, 6, 7, 1, 1, 2, 3, 4, 5, 6, 7, 1};
    std::memcpy(g.table16, table, sizeof table);
    const std::int16_t shorts[21] = {0, 1, 1, 0, 7, 0, 7, 0, 6, 0, 0, 1, 3, 12, 0, 0, 0, 1, 0, 1, 1};
    std::memcpy(g.short_settings, shorts, sizeof shorts);
    // Position matters: index 11 is the line style scale (1.0) and index 18 the text top offset
    // (0.125).
    const float floats[GLOBAL_FLOAT_COUNT] = {0.0f,   0.1875f, 0.125f, 0.0f,     0.0f,     0.125f, 0.3f,
                                              0.125f, 0.09375f, 0.09375f, 0.375f, 1.0f,     0.0f,   0.125f,
                                              0.25f,  0.125f,  0.0f,   0.0f,     0.125f,   0.5f,   0.0f,
                                              0.0f,   0.125f,  0.125f, 1.0f,     1.0f};
    std::memcpy(g.float_settings, floats, sizeof floats);
    const double pi = std::numbers::pi;
    const double doubles[13] = {1.0, 0.0, 0.0, 0.1, 0.25, pi / 4, 0.25, 0.5, pi, 0.25, 0.0, 0.0, 0.0};
    std::memcpy(g.double_settings, doubles, sizeof doubles);
    const float more[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    std::memcpy(g.more_float_settings, more, sizeof more);
    return g;
}

Drawing default_drawing() {
    Drawing d{};
    d.sheet = default_sheet();
    d.header = default_header();
    d.globals = default_globals();
    return d;
}

}  // namespace

// Zeroed at thread start, not filled with defaults; those arrive with drawing_reset_records.
thread_local constinit Drawing drawing{};

void drawing_reset_records() { drawing = default_drawing(); }

void drawing_set_defaults() {
    char name[16];
    for (int view = 0; view < VIEW_COUNT; ++view) {
        // Pads the number to two places: view 0 becomes " View # 0" and view 15 " View #15", 9
        // characters plus the terminator.
        std::snprintf(name, sizeof name, " View #%2d", view);
        drawing.view_names[view] = pool_strdup(name);
    }
    drawing.store.store_name = pool_strdup("First");
}

void stamp_date_time(DrawingDate& date) {
    ClockReading now = platform_clock();
    date.year = static_cast<std::int16_t>(now.year);
    date.month = static_cast<std::int16_t>(now.month);
    date.day = static_cast<std::int16_t>(now.day);
    date.hour = static_cast<std::int16_t>(now.hour);
    date.minute = static_cast<std::int16_t>(now.minute);
    date.second = 0;
}

// By font number: every font spaces its lines by 1.5; the DXF fonts 12 to 15 are narrower.
constexpr TextFont text_fonts[FONT_TABLE_SIZE] = {
    {1.5f, 0.6f},   {1.5f, 0.6f},   {1.5f, 0.6f},   {1.5f, 0.6f},   {1.5f, 0.6f}, {1.5f, 0.6f}, {1.5f, 0.6f},
    {1.5f, 0.6f},   {1.5f, 0.6f},   {1.5f, 0.6f},   {1.5f, 0.6f},   {1.5f, 0.6f}, {1.5f, 0.875f}, {1.5f, 0.875f},
    {1.5f, 0.875f}, {1.5f, 0.875f}, {1.5f, 0.6f},   {1.5f, 0.6f},   {1.5f, 0.6f},
};

// A font number without a row (a drawing file may carry any byte) is treated like the plain fonts.
constexpr TextFont FONT_WITHOUT_ROW = {1.5f, 0.6f};

TextFont text_font(int font_number) {
    if (font_number < 0 || font_number >= FONT_TABLE_SIZE) return FONT_WITHOUT_ROW;
    return text_fonts[font_number];
}

// Rows are not in number order, so a row index cannot be computed from a font number.
const FontName font_names[FONT_NAME_COUNT] = {
    {"txt", 12},
    {"italic", 14},
    {"simplex", 13},
    {"complex", 15},
};

// The match is exact and case-sensitive: "simplex" gives 13, while "Simplex" falls through to 12,
// as null does.
int font_number_of_file(const char* font_file) {
    if (font_file == nullptr) return 12;
    for (const FontName& row : font_names) {
        if (std::strcmp(row.name, font_file) == 0) return row.font_number;
    }
    return 12;
}

// Font 13 gives row 2. An unknown number gives row 0, the "txt" row, in step with the fallback to
// 12 above.
int font_row_of_number(int font_number) {
    for (int row = 0; row < FONT_NAME_COUNT; ++row) {
        if (font_names[row].font_number == font_number) return row;
    }
    return 0;
}
