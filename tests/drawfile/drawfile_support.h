// Helpers of the drawing-file tests: fixtures built by tests/tools/dwgfile.py, reading and
// writing through real file handles, and a field-by-field dump of the drawing database.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>

#include "base/platform.h"
#include "base/pool.h"
#include "api/conversion.h"
#include "drawfile/framing.h"
#include "model/items.h"
#include "model/records.h"
#include "support/test_support.h"

namespace drawfile_test {

// Releases what the pool still holds once the tests are done, so that the leak checker of the
// sanitizer build sees no block the program state still owned.
class ReleasePoolAtEnd : public ::testing::Environment {
public:
    void TearDown() override { end_conversion_state(); }
};
// As an inline variable it is initialised once however many test sources include this header, so
// the environment is registered a single time. GoogleTest takes ownership of the object and
// deletes it.
inline ::testing::Environment* const release_pool_at_end =
    ::testing::AddGlobalTestEnvironment(new ReleasePoolAtEnd);

// The process id separates test programs running at the same time, and the serial separates calls
// within one program, so two calls with the same stem never share a file.
inline std::string scratch_path(const char* stem) {
    static int serial = 0;
    return (std::filesystem::temp_directory_path() /
            ("duxo-drawfile-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + "-" + stem))
        .string();
}

// Stream-buffer iterators take the bytes raw, NULs and white space included. A file that cannot be
// opened gives an empty string.
inline std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_whole_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The bytes of a drawing file described in dwgfile's terms: expression is a Python expression
// giving a Drawing (or bytes), evaluated after setup with everything of dwgfile imported.
inline std::string dwg(const std::string& expression, const std::string& setup = "") {
    const std::string tools = std::string(DUXO_TEST_DATA) + "/../tools";
    const std::string script = scratch_path("fixture.py");
    const std::string output = scratch_path("fixture.dwg");
    std::ostringstream source;
    // The tools directory goes onto sys.path first so that the import finds dwgfile. The star
    // import lets setup and expression use names such as Drawing or LOGOS directly. An expression
    // that is already bytes, such as a slice of to_bytes(), has no to_bytes method and takes the
    // bytes(value) branch.
    source << "import math, sys\nsys.path.insert(0, " << '"' << tools << '"' << ")\nfrom dwgfile import *\n"
           << setup << "\nvalue = (" << expression << ")\n"
           << "data = value.to_bytes() if hasattr(value, 'to_bytes') else bytes(value)\n"
           << "open(sys.argv[1], 'wb').write(data)\n";
    // Going through a script file keeps the quotes and line breaks of the setup text away from the
    // shell.
    write_whole_file(script, source.str());
    const std::string command = "python3 '" + script + "' '" + output + "'";
    int status = std::system(command.c_str());
    std::string bytes = read_whole_file(output);
    std::filesystem::remove(script);
    // If the script failed there may be no output file; remove then just returns false, and the
    // bytes read above are empty.
    std::filesystem::remove(output);
    // ADD_FAILURE marks the test as failed without leaving it, so the caller still goes on with
    // whatever bytes came back.
    if (status != 0) ADD_FAILURE() << "fixture did not build: " << expression;
    return bytes;
}

struct ReadOutcome {
    int result;
    std::string console;
};

// Reads the bytes as a drawing file into a fresh drawing database.
inline ReadOutcome read_drawing_bytes(const std::string& bytes) {
    // The reset and the defaults come before the read so that nothing of an earlier drawing can
    // pass for something read from this file.
    reset_for_test();
    drawing_set_defaults();
    const std::string path = scratch_path("in.dwg");
    write_whole_file(path, bytes);
    int fd = platform_file_open(path.c_str(), FILE_READ_BINARY);
    // The fatal ASSERT macros compile only in functions returning void, hence EXPECT here.
    EXPECT_GT(fd, 0);
    ConsoleCapture console;
    HandleSource source(fd);
    int result = read_drawing_file(source);
    platform_file_close(fd);
    std::filesystem::remove(path);
    return {result, console.text()};
}

// Writes the drawing database as a drawing file and returns its bytes.
inline std::string write_drawing_bytes() {
    const std::string path = scratch_path("out.dwg");
    int fd = platform_file_open(path.c_str(), FILE_WRITE_BINARY_CREATE);
    EXPECT_GT(fd, 0);
    HandleSink sink(fd);
    write_drawing_file(sink);
    // The file is closed before it is read back by path.
    platform_file_close(fd);
    std::string bytes = read_whole_file(path);
    std::filesystem::remove(path);
    return bytes;
}

// Runs body with a reader over the given bytes (for tests of one section).
template <typename Body>
void with_reader_over(const std::string& bytes, Body body) {
    const std::string path = scratch_path("part.dwg");
    write_whole_file(path, bytes);
    int fd = platform_file_open(path.c_str(), FILE_READ_BINARY);
    // On failure this returns before body runs, so body never sees a bad handle. The handle stays
    // owned by this function: body wraps it in a source but must not close it. A fatal assertion
    // inside body leaves only body, so the close and the removal below still happen.
    ASSERT_GT(fd, 0);
    body(fd);
    platform_file_close(fd);
    std::filesystem::remove(path);
}

// Offsets of a drawing file's clock fields (the header record's dates).
constexpr std::size_t CLOCK_START = 42 + 52 + 192;
// The clock fields begin at 42 + 52 + 192 = 286, after the 42-byte preamble and the 52 sheet bytes
// among others. Two dates of six 16-bit values take 24 bytes, so they end at 310.
constexpr std::size_t CLOCK_END = CLOCK_START + 24;
// The creation date fills the first 12 bytes, which puts the modified date at 298.
constexpr std::size_t MODIFIED_START = CLOCK_START + 12;

// Blanks the part that changes with the time of writing, so that two files can be compared. The
// creation date is kept, and bytes too short to hold both dates come back unchanged.
inline std::string without_modified_date(std::string bytes) {
    if (bytes.size() >= CLOCK_END) bytes.replace(MODIFIED_START, 12, 12, '\0');
    return bytes;
}

// The shortest decimal text that reads back as the same float.
inline std::string show(float value) {
    char text[32];
    // Tries one more significant digit until the text reads back equal: 0.1f stops at "0.1" and
    // 2.4999f at "2.4999". Nine digits are enough for any finite float, so the last round is
    // exact.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

// A null pointer shows as a bare dash and an empty string as two quotes, so a dump tells them
// apart.
inline std::string show_text(const char* text) {
    if (text == nullptr) return "-";
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        // Without the unsigned type a byte such as 0xEE could turn negative and print as more than
        // two hex digits.
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte < 32 || byte >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out + "\"";
}

// Layer 7, colour 3, style 5 and spare 9 give "L7 C3 S5 A9"; a spare of 0 drops the last part.
inline std::string show_attr(const ItemAttributes& a) {
    return "L" + std::to_string(a.layer) + " C" + std::to_string(a.color) + " S" + std::to_string(a.style) +
           (a.attr_spare != 0 ? " A" + std::to_string(a.attr_spare) : "");
}

inline std::string show_place(const Placement& p) {
    return "@(" + show(p.x) + "," + show(p.y) + ") scale(" + show(p.scale_x) + "," + show(p.scale_y) + ") rot " +
           show(p.rotation) + " slant " + show(p.slant);
}

// One line per item, field by field; nested lists indented.
inline void dump_list(std::ostringstream& out, ItemList list, int indent) {
    // The node's kind alone tells what its untyped data pointer refers to, so each case must cast
    // to the struct that belongs to its kind.
    for_each_node(list, [&](ItemNode* node) {
        out << std::string(static_cast<std::size_t>(indent) * 2, ' ');
        switch (node_kind(node)) {
        case ITEM_LINE: {
            const auto& r = *static_cast<const LineItem*>(node->data);
            out << "line " << show_attr(r.attr) << " (" << show(r.x1) << "," << show(r.y1) << ")-(" << show(r.x2)
                << "," << show(r.y2) << ")\n";
            break;
        }
        case ITEM_ARC: {
            const auto& r = *static_cast<const ArcItem*>(node->data);
            out << "arc " << show_attr(r.attr) << " c(" << show(r.cx) << "," << show(r.cy) << ") r " << show(r.radius)
                << " start " << show(r.start_angle) << " sweep " << show(r.sweep) << "\n";
            break;
        }
        case ITEM_MARKER: {
            const auto& r = *static_cast<const MarkerItem*>(node->data);
            out << "marker " << show_attr(r.attr) << " " << show_place(r.place) << "\n";
            break;
        }
        case ITEM_TEXT: {
            const auto& r = *static_cast<const TextItem*>(node->data);
            out << "text " << show_attr(r.attr) << " " << show_place(r.place) << " len " << r.length << " "
                << show_text(r.text) << "\n";
            break;
        }
        case ITEM_POLYGON: {
            const auto& r = *static_cast<const PolygonItem*>(node->data);
            char flags[16];
            std::snprintf(flags, sizeof flags, "0x%04x", r.poly_flags);
            // The braces turn the spare bytes into ints; streamed as they are, they would come out
            // as characters.
            out << "polygon " << show_attr(r.attr) << " spare " << int{r.poly_spare[0]} << "," << int{r.poly_spare[1]}
                << "," << int{r.poly_spare[2]} << "," << int{r.poly_spare[3]} << " flags " << flags << " n "
                << r.point_count;
            for (int i = 0; i < r.point_count; ++i) out << " (" << show(r.points[i].x) << "," << show(r.points[i].y) << ")";
            out << "\n";
            break;
        }
        case ITEM_INSTANCE: {
            const auto& r = *static_cast<const InstanceItem*>(node->data);
            // The style decides how target is to be read: for INSTANCE_SYMBOL it is the node of a
            // symbol, otherwise the head of the group's own item list. Reading one as the other
            // would misinterpret the data.
            if (r.attr.style == INSTANCE_SYMBOL) {
                const auto* target = static_cast<const SymbolItem*>(r.target->data);
                // The instance's own name and the target's name are both printed, so a link to the
                // wrong symbol shows. The symbol's items are left out here because dump_store
                // lists them under "symbols".
                out << "instance " << show_attr(r.attr) << " " << show_place(r.place) << " name " << show_text(r.name)
                    << " note " << show_text(r.note) << " -> " << show_text(target->name) << "\n";
            } else {
                out << "group " << show_attr(r.attr) << " " << show_place(r.place) << " name " << show_text(r.name)
                    << " note " << show_text(r.note) << " {\n";
                // A group's items belong to it alone, so they are dumped in place, one level
                // deeper.
                dump_list(out, r.target, indent + 1);
                out << std::string(static_cast<std::size_t>(indent) * 2, ' ') << "}\n";
            }
            break;
        }
        case ITEM_SYMBOL: {
            const auto& r = *static_cast<const SymbolItem*>(node->data);
            out << "symbol " << show_text(r.name) << " note " << show_text(r.note) << " box(" << show(r.box.min_x) << ","
                << show(r.box.min_y) << "," << show(r.box.max_x) << "," << show(r.box.max_y) << ") uses "
                << r.use_count << "/" << r.use_count2 << " written " << r.written << " {\n";
            dump_list(out, r.items, indent + 1);
            out << std::string(static_cast<std::size_t>(indent) * 2, ' ') << "}\n";
            break;
        }
        }
    });
}

inline std::string dump_store() {
    std::ostringstream out;
    const ItemStore& s = drawing.store;
    out << "store " << show_text(s.store_name) << "\n";
    const std::pair<const char*, ItemList> lists[] = {
        {"symbols", s.symbol_list}, {"visible", s.visible_list}, {"groups", s.group_list}, {"masked", s.masked_list}};
    for (const auto& [name, list] : lists) {
        // The heading is printed for empty lists too, so an item that landed in the wrong list
        // changes the dump in two places.
        out << name << ":\n";
        dump_list(out, list, 1);
    }
    return out.str();
}

// Keeps the order of the links instead of sorting by index, so a change of order shows. Entries 0
// and 7 print as 0="base" 7="walls" with a space after each.
inline std::string dump_names(const NameEntry* list) {
    std::string out;
    for (const NameEntry* e = list; e != nullptr; e = e->next) {
        out += std::to_string(e->index) + "=" + show_text(e->name) + " ";
    }
    return out;
}

// Items staged and added the way the DXF conversion adds them.
constexpr ItemAttributes PLAIN{0, 1, 0, 0};

// The put_ helpers that return void use ASSERT_EQ, which leaves only the helper: after a failure
// the calling test carries on unless it checks for one.
inline void put_line(ItemList* list, float x1, float y1, float x2, float y2, ItemAttributes attr = PLAIN) {
    LineItem line{attr, x1, y1, x2, y2};
    ASSERT_EQ(add_item(list, ITEM_LINE, &line), 1);
}

inline void put_arc(ItemList* list, float cx, float cy, float radius, float start, float sweep,
                    ItemAttributes attr = PLAIN) {
    ArcItem arc{attr, cx, cy, radius, start, sweep};
    ASSERT_EQ(add_item(list, ITEM_ARC, &arc), 1);
}

inline void put_marker(ItemList* list, Placement place, ItemAttributes attr = PLAIN) {
    MarkerItem marker{attr, place};
    ASSERT_EQ(add_item(list, ITEM_MARKER, &marker), 1);
}

inline void put_text(ItemList* list, const char* text, Placement place, ItemAttributes attr = PLAIN) {
    // The length leaves out the NUL, so "RBx" gets 3. It is cut to 16 bits, which limits a text to
    // 65535 characters.
    TextItem item{attr, place, static_cast<std::uint16_t>(std::strlen(text)), const_cast<char*>(text)};
    ASSERT_EQ(add_item(list, ITEM_TEXT, &item), 1);
}

inline void put_polygon(ItemList* list, std::initializer_list<Point> points, std::uint16_t flags,
                        ItemAttributes attr = PLAIN) {
    // The four spare bytes differ from each other and from zero, so a swapped or dropped one
    // shows. The array behind points lives until the caller's full statement ends, which covers
    // the add_item call.
    PolygonItem polygon{attr, {5, 6, 7, 8}, flags, static_cast<std::uint16_t>(points.size()),
                        const_cast<Point*>(points.begin())};
    ASSERT_EQ(add_item(list, ITEM_POLYGON, &polygon), 1);
}

// Adds a symbol and returns its node.
inline ItemNode* put_symbol(const char* name, ItemList items, Extents box, const char* note = nullptr) {
    SymbolItem symbol{0, 0, box, items, const_cast<char*>(name), const_cast<char*>(note), 0};
    // This helper returns a value, so the check cannot be a fatal one.
    EXPECT_EQ(add_item(&drawing.store.symbol_list, ITEM_SYMBOL, &symbol), 1);
    // Relies on add_item linking a new item in at the head of the list. The node is what
    // put_instance expects as its target.
    return drawing.store.symbol_list;
}

inline void put_instance(ItemList* list, ItemNode* symbol_node, Placement place, const char* note = nullptr,
                         ItemAttributes attr = PLAIN) {
    // Overrides any style the caller passed, since this field marks the item as placing a symbol.
    // attr is a copy, so the caller's value stays as it was.
    attr.style = INSTANCE_SYMBOL;
    // The name comes from the symbol itself, so the instance and its target agree from the start.
    InstanceItem instance{attr, place, symbol_node, static_cast<SymbolItem*>(symbol_node->data)->name,
                          const_cast<char*>(note)};
    ASSERT_EQ(add_item(list, ITEM_INSTANCE, &instance), 1);
}

// items becomes the target directly, with no symbol node between. kind goes into the attributes
// and must differ from INSTANCE_SYMBOL, or dump_list would take the list for a symbol. The default
// placement is the origin at scale 1.
inline void put_group(ItemList* list, const char* name, ItemList items, std::uint8_t kind = 1,
                      Placement place = {0, 0, 1, 1, 0, 0}, const char* note = nullptr) {
    InstanceItem group{{0, 1, kind, 0}, place, items, const_cast<char*>(name), const_cast<char*>(note)};
    ASSERT_EQ(add_item(list, ITEM_INSTANCE, &group), 1);
}

}  // namespace drawfile_test
