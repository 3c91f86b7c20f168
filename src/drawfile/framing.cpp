/*
 * Reads and writes a drawing file from end to end, calling the section readers and writers in one
 * fixed order. read_drawing_file begins with the preamble, whose version number goes into
 * drawfile_state and steers how later sections are decoded; writing produces version 300. The
 * text_buffer in that state is shared, so a string read into it lasts only until the next one. A
 * failed preamble stops the reading, while the results of the later sections are not looked at
 * here.
 */
#include "drawfile/framing.h"

#include <cstring>

#include "base/messages.h"
#include "base/pool.h"
#include "drawfile/binio.h"
#include "drawfile/itemstore.h"
#include "drawfile/sections.h"
#include "model/records.h"

thread_local constinit DrawfileState drawfile_state{};

namespace {

constexpr std::size_t LOGO_SIZE = 32;
constexpr int LOGO_COUNT = 3;

struct Logo {
    std::int16_t version;
    const char* text;  // 31 characters; with its NUL it fills the 32 bytes
};
// write_preamble takes the version 300 logo by its index 2 and writes 32 bytes from it, so the
// order of the entries and the length of the text both matter.
constexpr Logo LOGOS[LOGO_COUNT] = {
    {100, "Korvid-II qvne/hdw 555-206-3947"},
    {200, "korvid CAD drawing\r\nqvne/hdw\r\n\x1a"},
    {300, "Korvid 1 Vana-3 (555) 730-2264\n"},
};

constexpr float PROGRAM_VERSION = 3.01f;
// The two dates take 24 of these bytes, which leaves 192 for the four text fields; decode_header
// steps by the fields' sizes and does not check them against this total.
constexpr std::size_t HEADER_RECORD_SIZE = 216;
constexpr std::size_t SHEET_SETUP_SIZE = sizeof(SheetSetup::bytes);

// The version whose logo equals the logo read, compared up to its NUL; 0 for none.
std::int16_t logo_version(const char (&logo)[LOGO_SIZE]) {
    // strnlen keeps the scan inside the 32 bytes when they hold no NUL; the length is then 32,
    // which matches none of the 31-character texts.
    std::size_t length = strnlen(logo, LOGO_SIZE);
    for (const Logo& known : LOGOS) {
        if (std::strlen(known.text) == length && std::memcmp(known.text, logo, length) == 0) return known.version;
    }
    return 0;
}

void decode_date(const std::uint8_t* at, DrawingDate& date) {
    std::int16_t* fields[6] = {&date.year, &date.month, &date.day, &date.hour, &date.minute, &date.second};
    for (std::int16_t* field : fields) {
        *field = get_i16(at);
        at += 2;
    }
}

void decode_header(const std::uint8_t* at, HeaderRecord& header) {
    std::memcpy(header.product_name, at, sizeof header.product_name);
    at += sizeof header.product_name;
    std::memcpy(header.program_name, at, sizeof header.program_name);
    at += sizeof header.program_name;
    std::memcpy(header.company_name, at, sizeof header.company_name);
    at += sizeof header.company_name;
    std::memcpy(header.version_text, at, sizeof header.version_text);
    at += sizeof header.version_text;
    decode_date(at, header.created);
    decode_date(at + 12, header.modified);
}

void write_date(FileWriter& out, const DrawingDate& date) {
    for (std::int16_t field : {date.year, date.month, date.day, date.hour, date.minute, date.second}) out.i16(field);
}

}  // namespace

int read_preamble(FileReader& in) {
    in.clear_failure();
    // Zeroed because a failed read leaves it alone: a file shorter than 32 bytes gives an empty
    // logo, which matches no version.
    char logo[LOGO_SIZE] = {};
    in.bytes(logo, sizeof logo);
    std::int16_t logo_number = logo_version(logo);
    if (logo_number == 0) {
        error_hook("!!!! Invalid KorvidCAD drawing file.");
        return 0;
    }
    in.i16(drawfile_state.format_version);
    std::int16_t version = drawfile_state.format_version;
    // An unknown number is not fatal, and the stored number, not the logo, decides the layout. A
    // version 300 logo with a stored 250 is read as version 100, and the mismatch is reported as
    // well.
    if (version != 100 && version != 200 && version != 300) {
        notice_hook(format_message("!!!! Invalid file version number (%d).", version));
        drawfile_state.format_version = 100;
    }
    if (drawfile_state.format_version != logo_number) error_hook("!!!! Logo does not match file version number.");
    status_hook(format_message(">>>> File version number is %d.", drawfile_state.format_version));
    in.skip(4);  // program_version
    in.skip(4);  // preamble_spare
    if (in.failed()) {
        error_hook("!!!! Fatal error reading file header.");
        return 0;
    }
    return 1;
}

int read_header(FileReader& in) {
    in.clear_failure();
    std::uint8_t sheet[SHEET_SETUP_SIZE];
    // Read into a local block first, so that a short read cannot leave drawing.sheet half
    // replaced.
    if (in.bytes(sheet, sizeof sheet)) std::memcpy(drawing.sheet.bytes, sheet, sizeof sheet);
    std::uint8_t header[HEADER_RECORD_SIZE];
    if (in.bytes(header, sizeof header)) decode_header(header, drawing.header);
    if (in.failed()) {
        error_hook("!!!! Fatal error reading file header (2).");
        return 0;
    }
    if (drawfile_state.format_version == 200) {
        // Version 200 stores the modified date's day before its month.
        DrawingDate& modified = drawing.header.modified;
        // A stored 17, 5 was decoded as month 17, day 5; the exchange makes it month 5, day 17.
        // The created date stays as decoded.
        std::int16_t day = modified.month;
        modified.month = modified.day;
        modified.day = day;
    }
    return 1;
}

int write_preamble(FileWriter& out) {
    out.bytes(LOGOS[2].text, LOGO_SIZE);
    out.i16(WRITTEN_FORMAT_VERSION);
    out.f32(PROGRAM_VERSION);
    out.zeros(4);  // preamble_spare
    return out.failed() ? -1 : 1;
}

int write_header(FileWriter& out) {
    stamp_date_time(drawing.header.modified);
    out.bytes(drawing.sheet.bytes, sizeof drawing.sheet.bytes);
    const HeaderRecord& header = drawing.header;
    out.bytes(header.product_name, sizeof header.product_name);
    out.bytes(header.program_name, sizeof header.program_name);
    out.bytes(header.company_name, sizeof header.company_name);
    out.bytes(header.version_text, sizeof header.version_text);
    write_date(out, header.created);
    write_date(out, header.modified);
    return out.failed() ? -1 : 1;
}

int read_string(FileReader& in) {
    char* buffer = drawfile_state.text_buffer;
    buffer[0] = '\0';
    std::size_t count = 0;
    constexpr std::size_t KEPT = TEXT_BUFFER_SIZE - 1;
    for (;;) {
        char byte;
        if (!in.next_byte(byte)) {
            buffer[0] = '\0';
            return 0;
        }
        // Characters beyond the first 4096 all land on the last position, and so does the NUL.
        buffer[count] = byte;
        if (byte == '\0') return 1;
        // count stops at 4096, the last index. Of 5000 characters, those from the 4097th on
        // overwrite one another there until the NUL replaces the last.
        if (count < KEPT) ++count;
    }
}

char* read_string_copy(FileReader& in) {
    if (read_string(in) == 0) return nullptr;
    return pool_strdup(drawfile_state.text_buffer);
}

int read_drawing_file(InputSource& source) {
    FileReader in(source);
    // Zero is no valid version, so a number left by an earlier file cannot pass for this one's if
    // the preamble ends too soon.
    drawfile_state.format_version = 0;
    if (read_preamble(in) == 0) return 0;
    read_header(in);
    read_stats(in);
    read_globals(in);
    read_view_names(in);
    read_name_list(in, &drawing.range_names);
    read_name_list(in, &drawing.layer_names);
    read_item_store(in);
    return 1;
}

void write_drawing_file(OutputSink& sink) {
    // The statistics must be ready before write_stats runs. The sections below have to keep the
    // order in which read_drawing_file takes them.
    compute_stats();
    FileWriter out(sink);
    write_preamble(out);
    write_header(out);
    write_stats(out);
    write_globals(out);
    write_view_names(out);
    write_name_list(out, drawing.range_names);
    write_name_list(out, drawing.layer_names);
    write_item_store(out);
    out.flush();
}

void drawfile_begin_conversion() { drawfile_state = DrawfileState{}; }
