/*
 * Each converter here reads its whole input into the drawing state that the layers share, then has
 * the writer turn that state into the output, so the reader must finish first. Closing the output
 * decides the exit status, while a drawing file that cannot be read ends the run by an exception.
 * The SVG converter first tells its input apart by the opening bytes, which it replays to the
 * reader that suits them. A static table ties the converters to their letters.
 */
#include "api/directions.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "api/conversion.h"
#include "base/messages.h"
#include "base/pool.h"
#include "drawfile/framing.h"
#include "dxfin/convert.h"
#include "dxfin/extended_reader.h"
#include "dxfin/sections.h"
#include "dxfout/groups.h"
#include "svgout/svg.h"

namespace {

// The figure is the drop in free pool bytes since the caller took the baseline. The division cuts
// the fraction off: a drop of 5000 bytes prints as 4K.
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
    // Taken after the DXF text has been read, so the figure covers what convert_dxf and
    // write_drawing_file take, not the reader.
    std::int64_t baseline = pool_free_bytes();
    console_printf(">>>> Writing drawing file...\n");
    convert_dxf(conversion.dxf_in_options());
    write_drawing_file(conversion.output());
    report_memory_use(baseline);
    return conversion.close_output() ? 0 : conversion.report_write_failure();
}

// The first bytes of an input kept back and given again to the reader that follows, so that the
// kind of the input can be told without seeking it.
class PeekedSource final : public InputSource {
public:
    explicit PeekedSource(InputSource& inner) : inner_(inner) {
        // A read may give fewer bytes than asked, so the loop goes on until the head is full, the
        // input ends or a read fails. A failure is held back until the kept bytes have been given
        // out.
        while (kept_ < sizeof head_) {
            long got = inner_.read(head_ + kept_, sizeof head_ - kept_);
            if (got <= 0) {
                error_ = got < 0;
                break;
            }
            kept_ += static_cast<std::size_t>(got);
        }
    }
    const char* head() const { return head_; }
    std::size_t head_size() const { return kept_; }
    long read(void* buffer, std::size_t count) override {
        if (given_ < kept_) {
            // One call gives kept bytes or new ones, not both: with 256 kept and 1000 asked for,
            // it returns 256 and the next call reads from inner_.
            std::size_t part = kept_ - given_ < count ? kept_ - given_ : count;
            std::memcpy(buffer, head_ + given_, part);
            given_ += part;
            return static_cast<long>(part);
        }
        if (error_) return -1;
        return inner_.read(buffer, count);
    }
    long remaining() override {
        long rest = inner_.remaining();
        // inner_ is already past the kept bytes, so those not yet given are added back: for 1000
        // bytes, 744 + 256 right after the peek.
        return rest < 0 ? rest : rest + static_cast<long>(kept_ - given_);
    }

private:
    InputSource& inner_;
    char head_[256];
    std::size_t kept_ = 0;
    std::size_t given_ = 0;
    bool error_ = false;
};

// True when the bytes begin a DXF file: text whose first group is (0, SECTION) or a comment
// (999), or the sentinel of a binary DXF file.
bool looks_like_dxf(const char* head, std::size_t length) {
    static const char binary_sentinel[] = "AutoCAD Binary DXF\r\n\x1a";
    std::string text(head, length);
    if (text.compare(0, sizeof binary_sentinel - 1, binary_sentinel) == 0) return true;
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a UTF-8 byte order mark
    auto skip_blanks = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    };
    // One line: blanks, the word, blanks, the line end.
    auto line_is = [&](const char* word) {
        // A failed match may leave at moved past blanks or the word, so it must be reset before
        // another word is tried.
        skip_blanks();
        std::size_t size = std::strlen(word);
        if (text.compare(at, size, word) != 0) return false;
        at += size;
        skip_blanks();
        if (at < text.size() && text[at] == '\r') ++at;
        // The line end is required: 0 does not match the start of a longer number, nor does a line
        // cut off by the end of the head count.
        if (at >= text.size() || text[at] != '\n') return false;
        ++at;
        return true;
    };
    std::size_t start = at;
    if (line_is("999")) return true;
    at = start;
    // The second call goes on where the first stopped: after two blanks, 0, CR and LF, at is 5,
    // where SECTION must begin.
    return line_is("0") && line_is("SECTION");
}

// A drawing file or a DXF file (read as -cD reads it) drawn as an SVG picture.
int convert_to_svg(Conversion& conversion) {
    // Both readers must take this wrapper, since conversion.input() has already given up its first
    // bytes to the peek.
    PeekedSource input(conversion.input());
    if (looks_like_dxf(input.head(), input.head_size())) {
        console_printf(">>>> Reading DXF file...\n");
        const DxfInOptions& options = conversion.dxf_in_options();
        if (options.extended) {
            read_dxf_extended(input, options);
        } else {
            read_dxf_sections(input, options);
        }
        std::int64_t baseline = pool_free_bytes();
        convert_dxf(options);
        report_memory_use(baseline);
    } else {
        std::int64_t baseline = pool_free_bytes();
        console_printf(">>>> Reading drawing file...\n");
        if (read_drawing_file(input) == 0) {
            console_printf("!!!! Cannot read korvid drawing file.\n");
            abort_conversion();
        }
        report_memory_use(baseline);
    }
    conversion.close_input();
    console_printf(">>>> Writing SVG file...\n");
    const duxo::SvgOptions& wanted = conversion.request().svg;
    SvgWriteOptions options;
    options.width_pixels = wanted.width_pixels;
    options.height_pixels = wanted.height_pixels;
    options.dark_background = wanted.dark_background;
    write_svg(conversion.output(), drawing, options);
    return conversion.close_output() ? 0 : conversion.report_write_failure();
}

// Letters must be upper case, as find_direction compares them with an upper-cased one. The SVG row
// names FileFormat::Dxf for its output to get a buffered text stream.
const DirectionRow ROWS[] = {
    {'A', "Convert korvid drawing file (.dwg) to DXF", "Enter korvid drawing file to convert", "Enter output DXF file",
     ".dwg", ".dxf", FileFormat::Drawing, FileFormat::Dxf, convert_drawing_to_dxf},
    {'D', "Convert DXF file to korvid drawing file (.dwg)", "Enter DXF file to convert",
     "Enter output korvid drawing file", ".dxf", ".dwg", FileFormat::Dxf, FileFormat::Drawing, convert_dxf_to_drawing},
    // Off the menu, which stays as it was in 1988.
    {'S', nullptr, "Enter drawing file or DXF file to draw", "Enter output SVG file", ".dwg", ".svg",
     FileFormat::DrawingOrDxf, FileFormat::Dxf, convert_to_svg},
};

}  // namespace

std::span<const DirectionRow> direction_rows() { return ROWS; }

const DirectionRow* find_direction(char letter) {
    // The cast to unsigned char keeps negative values from std::toupper, which is undefined for
    // them.
    char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (const DirectionRow& row : ROWS) {
        if (row.letter == wanted) return &row;
    }
    return nullptr;
}
