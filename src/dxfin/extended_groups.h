// Groups of later DXF releases: the value type of each group code, a reader that takes any
// group by its type, and the count of what a reading passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dxfin/tokenizer.h"

// The value type of a group code, by the code ranges of the DXF reference.
enum class DxfGroupType : std::uint8_t {
    STRING,   // 0-9, 100-102, 300-309, 410-419, 430-439, 470-479, 999, 1000-1003, 1006-1009, and codes no range defines
    REAL,     // 10-59, 110-149, 210-239, 460-469, 1010-1059
    INT16,    // 60-79, 170-179, 270-289, 370-389, 400-409, 1060-1070
    INT32,    // 90-99, 420-429, 440-459, 1071
    INT64,    // 160-169
    BOOLEAN,  // 290-299
    HANDLE,   // 105, 320-369, 390-399, 480-481, 1005
    BINARY,   // 310-319, 1004: hexadecimal bytes
};
DxfGroupType dxf_group_type(int code);


// Case-insensitive comparison of ASCII names, as DXF compares them.
bool dxf_names_equal(std::string_view a, std::string_view b);

// One group as read: its code, its value line and the value as a number where the type has one.
struct DxfGroup {
    int code = 0;
    DxfGroupType type = DxfGroupType::STRING;
    std::string_view text;     // the value line without its line end (lasts until the next read)
    double real = 0.0;         // REAL
    std::int64_t integer = 0;  // INT16, INT32, INT64, BOOLEAN
    std::uint32_t line = 0;    // line number of the value

    // The value without blanks at either end.
    std::string_view keyword;  // code 0 only: the value without blanks at either end

    std::string_view trimmed() const;
    // Code 0 with this word, in any case.
    bool is_keyword(std::string_view upper_case) const {
        return code == 0 && keyword.size() == upper_case.size() && dxf_names_equal(keyword, upper_case);
    }
};

// What a reading passed over, counted by kind for the -d summary.
enum class DxfPassedOver : std::uint8_t {
    HANDLES,             // 5, 105
    POINTERS,            // owners and other object pointers: 320-369, 390-399, 480-481
    SUBCLASS_MARKERS,    // 100
    APPLICATION_GROUPS,  // 102 {...}
    EXTENDED_DATA,       // 1000-1071, counted by application (1001)
    LINEWEIGHTS,         // 370
    PLOT_STYLES,         // 380
    TRUE_COLOURS,        // 420, 430
    TRANSPARENCIES,      // 440
    Z_VALUES,            // 30-37 and the 38 elevation
    THICKNESSES,         // 39
    OTHER_GROUPS,        // any other group a reader does not use, named by code
    HEADER_VARIABLES,    // named
    SECTIONS,            // named
    TABLES,              // named
    TABLE_ENTRIES,       // entries of the early tables a conversion cannot use (VIEW), named by table
    ENTITY_KINDS,        // entities of kinds the mode does not convert, named by kind
    PAPER_SPACE,         // entities in paper space (67 = 1)
    LAYOUT_BLOCKS,       // *Model_Space, *Paper_Space..., named
    XREF_BLOCKS,         // external references, named
    DUPLICATE_BLOCKS,    // a block named like an earlier one, without regard to case
    XREF_INSERTS,        // INSERTs of external references and layout blocks
    HIDDEN_LAYERS,       // frozen or off layers, whose entities are converted all the same
    HATCH_PATTERNS,      // pattern lines of hatches, not generated (the boundary is kept), named
    INVISIBLE_EDGES,     // 3DFACE edges marked invisible, drawn all the same
    COUNT_
};

class DxfPassedOverCounts {
public:
    void add(DxfPassedOver kind, std::string_view name = {});
    std::uint64_t count(DxfPassedOver kind) const { return entries_[static_cast<std::size_t>(kind)].count; }
    // One line per kind that occurred: ">>>> Not carried over: 3 tables (VPORT, APPID, DIMSTYLE)".
    void print() const;
    // Counts a group that a reader read and did not use, by its code.
    void add_unused_group(const DxfGroup& group);

private:
    struct Entry {
        std::uint64_t count = 0;
        std::vector<std::string> names;  // distinct names in order of appearance, at most MAX_NAMES
        bool more_names = false;
    };
    static constexpr std::size_t MAX_NAMES = 8;
    Entry entries_[static_cast<std::size_t>(DxfPassedOver::COUNT_)];
};

// Reads groups from the tokenizer by their type. Every failure (a code or number that does not
// parse, the end of the file inside a group) ends the run with a line-numbered error.
class DxfGroupReader {
public:
    // Values longer than this are cut (a drawing text holds less).
    static constexpr std::size_t VALUE_KEEP = 1u << 16;

    explicit DxfGroupReader(DxfTokenizer& tokenizer) : tokenizer_(tokenizer) {}

    // The next group, comments (999) skipped; false at the end of the file before a group code.
    bool next();
    // The next group; the end of the file ends the run with an error.
    const DxfGroup& next_required();
    // Makes next() deliver the current group again.
    void unget() { replay_ = true; }
    const DxfGroup& group() const { return group_; }

    // Prints "NNNN: error - " and the message at the current group's line and ends the run.
    [[noreturn]] void fail(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // Prints "NNNN: " and the message (with its own line feed) at the current group's line.
    void report(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    DxfTokenizer& tokenizer_;
    DxfGroup group_;
    bool replay_ = false;
};

