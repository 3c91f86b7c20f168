/*
 * Turns the tokenizer's lines into typed DXF groups and keeps a tally of what a conversion leaves
 * out. DxfGroupReader::next() takes a code line and a value line, finds the value type in a table
 * built at compile time and parses numbers with helpers that try a cheap path before the general
 * one. Groups are delivered through the one member group_, so a new read overwrites the last.
 * Input that does not parse ends the run through fail(). The tally needs no reader: it is fed by
 * add() or add_unused_group(), and print() writes the summary from it.
 */
#include "dxfin/extended_groups.h"

#include <fast_float/fast_float.h>

#include <charconv>
#include <cstdarg>
#include <cstring>

#include "base/messages.h"

namespace {

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The result is a view into the same characters, so it lives no longer than the input does. A text
// of blanks alone gives an empty view.
std::string_view trim(std::string_view text) {
    // Most values have no blank at either end.
    if (!text.empty() && !is_blank_char(text.front()) && !is_blank_char(text.back())) return text;
    while (!text.empty() && is_blank_char(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank_char(text.back())) text.remove_suffix(1);
    return text;
}

// The whole (trimmed) text as an integer, or false.
bool parse_integer(std::string_view text, std::int64_t& value) {
    text = trim(text);
    // std::from_chars takes a minus sign but no plus, so "+7" has to lose its sign first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: "12a" parses without an error but stops before the "a", while a
    // number beyond 64 bits is used up whole and reports an error.
    return error == std::errc() && end == text.data() + text.size();
}

// A group code: the usual digits with blanks before them take the short way.
bool parse_code(std::string_view text, std::int64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t digits = i;
    std::int64_t number = 0;
    while (i < text.size() && i - digits < 6 && text[i] >= '0' && text[i] <= '9') number = number * 10 + (text[i++] - '0');
    // "  70" arrives here with number 70 and i at the end. A minus sign, a tab, a trailing space
    // or a seventh digit leaves i short of the end, and the general parser decides.
    if (i > digits && (i == text.size() || (text[i] == '\r' && i + 1 == text.size()))) {
        value = number;
        return true;
    }
    return parse_integer(text, value);
}

// The whole (trimmed) text as a real in C decimal syntax ("672500." and "1e5" included), or false:
// a decimal comma, hexadecimal, "inf" and "nan" are not numbers here.
// The short way for the usual real: a sign, at most 15 digits with one point among them, nothing
// else. The digits as an integer are exact in a double, and so is 10^k for k <= 22, so one division
// rounds the value correctly.
bool parse_short_real(std::string_view text, double& value) {
    static constexpr double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                               1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::uint64_t digits = 0;
    int count = 0;
    // Minus one means that no point has been seen yet, so a second point falls through to the
    // rejection below.
    int after_point = -1;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            // Leading zeros count too. The limit keeps digits exact and after_point within the
            // table of powers.
            if (++count > 15) return false;
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            if (after_point >= 0) ++after_point;
        } else if (c == '.' && after_point < 0) {
            after_point = 0;
        } else {
            return false;
        }
    }
    // A lone sign or point gets this far without a digit.
    if (count == 0) return false;
    double magnitude = static_cast<double>(digits);
    // "-12.50" gives digits 1250 and after_point 2, so 1250 / 100 = 12.5, negated on the next
    // line. "5." leaves after_point at 0 and is not divided.
    if (after_point > 0) magnitude /= powers_of_ten[after_point];
    value = negative ? -magnitude : magnitude;
    return true;
}

bool parse_real(std::string_view text, double& value) {
    text = trim(text);
    // A refusal leaves value untouched, so the general way can start afresh on the same text.
    if (parse_short_real(text, value)) return true;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    const char* digits = first;
    if (*digits == '-') ++digits;
    // Looking at the first character after the sign keeps out "inf" and "nan", which fast_float
    // would accept.
    if (digits == last || !((*digits >= '0' && *digits <= '9') || *digits == '.')) return false;
    // fast_float, not std::from_chars: not every standard library this is built with has the
    // floating-point one. Both round correctly.
    auto [end, error] = fast_float::from_chars(first, last, value, fast_float::chars_format::general);
    // Parsing stops at the comma of "1,5" and at the "x" of "0x10"; the rest left over makes them
    // fail.
    if (end != last) return false;
    if (error == std::errc::result_out_of_range) {
        // Beyond the double range: strtod gives infinity or a rounded tiny value.
        std::string copy(text);
        // strtod needs a terminated string, which a view does not promise, hence the copy.
        value = std::strtod(copy.c_str(), nullptr);
        return true;
    }
    return error == std::errc();
}

// Indexed by the value of DxfPassedOver, so the labels must stand in the order of the enumerators.
const char* const passed_over_labels[] = {
    "handles",
    "owner and object pointers",
    "subclass markers",
    "application groups",
    "extended-data blocks",
    "lineweights",
    "plot styles",
    "true colours",
    "transparencies",
    "z values other than 0",
    "thicknesses other than 0",
    "other groups",
    "header variables",
    "sections",
    "tables",
    "table entries",
    "entities of kinds not converted",
    "paper-space entities",
    "layout blocks",
    "external-reference blocks",
    "blocks named like an earlier block",
    "inserts of external references or layouts",
    "frozen or off layers, converted all the same",
    "hatch patterns, their boundaries kept",
    "3DFACE edges marked invisible, drawn all the same",
};
// This compares the counts only; two labels in exchanged places would still compile.
static_assert(sizeof(passed_over_labels) / sizeof(passed_over_labels[0]) ==
              static_cast<std::size_t>(DxfPassedOver::COUNT_));

}  // namespace

namespace {

// The tests run in rising order and the early ones lean on those before: 60 is INT16 only because
// the test for 59 has already failed. Codes in the gaps, such as 85 or 1006, reach the last line
// and are strings.
constexpr DxfGroupType type_by_range(int code) {
    if (code < 0) return DxfGroupType::STRING;
    if (code <= 9) return DxfGroupType::STRING;
    if (code <= 59) return DxfGroupType::REAL;
    if (code <= 79) return DxfGroupType::INT16;
    if (code >= 90 && code <= 99) return DxfGroupType::INT32;
    if (code == 105) return DxfGroupType::HANDLE;
    if (code >= 110 && code <= 149) return DxfGroupType::REAL;
    if (code >= 160 && code <= 169) return DxfGroupType::INT64;
    if (code >= 170 && code <= 179) return DxfGroupType::INT16;
    if (code >= 210 && code <= 239) return DxfGroupType::REAL;
    if (code >= 270 && code <= 289) return DxfGroupType::INT16;
    if (code >= 290 && code <= 299) return DxfGroupType::BOOLEAN;
    if (code >= 310 && code <= 319) return DxfGroupType::BINARY;
    if (code >= 320 && code <= 369) return DxfGroupType::HANDLE;
    if (code >= 370 && code <= 389) return DxfGroupType::INT16;
    if (code >= 390 && code <= 399) return DxfGroupType::HANDLE;
    if (code >= 400 && code <= 409) return DxfGroupType::INT16;
    if (code >= 420 && code <= 429) return DxfGroupType::INT32;
    if (code >= 440 && code <= 459) return DxfGroupType::INT32;
    if (code >= 460 && code <= 469) return DxfGroupType::REAL;
    if (code >= 480 && code <= 481) return DxfGroupType::HANDLE;
    if (code == 1004) return DxfGroupType::BINARY;
    if (code == 1005) return DxfGroupType::HANDLE;
    if (code >= 1010 && code <= 1059) return DxfGroupType::REAL;
    if (code >= 1060 && code <= 1070) return DxfGroupType::INT16;
    if (code == 1071) return DxfGroupType::INT32;
    return DxfGroupType::STRING;
}

// The types of codes 0 to 1071, looked up once per group read.
struct GroupTypeTable {
    // The size, the loop bound below and the check in dxf_group_type() must change together.
    DxfGroupType types[1072];
    constexpr GroupTypeTable() : types() {
        for (int code = 0; code < 1072; ++code) types[code] = type_by_range(code);
    }
};
constexpr GroupTypeTable group_types;

}  // namespace

DxfGroupType dxf_group_type(int code) {
    // The answer outside the table agrees with type_by_range(), which gives STRING below 0 and
    // above 1071.
    return code >= 0 && code < 1072 ? group_types.types[code] : DxfGroupType::STRING;
}

std::string_view DxfGroup::trimmed() const { return trim(text); }


bool dxf_names_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only a to z are folded, without regard to the locale; bytes beyond ASCII must match
        // exactly.
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
        if (x != y) return false;
    }
    return true;
}

bool DxfGroupReader::next() {
    // group_ still holds the group, so nothing is read. Only one group can be given back, however
    // often unget() is called.
    if (replay_) {
        replay_ = false;
        return true;
    }
    for (;;) {
        if (tokenizer_.at_end()) return false;
        std::string_view code_line = tokenizer_.read_long_line(DXF_LINE_MAX);
        // Some programs begin the file with a UTF-8 byte order mark.
        if (tokenizer_.line_number() == 1 && code_line.substr(0, 3) == "\xEF\xBB\xBF") code_line.remove_prefix(3);
        // Blank lines between groups are tolerated, as the early reader tolerates them.
        if (trim(code_line).empty()) continue;
        std::int64_t code = 0;
        if (!parse_code(code_line, code) || code < -32768 || code > 32767) {
            // fail() prints group_.line, which still belongs to the previous group at this point.
            group_.line = tokenizer_.line_number();
            // The view has no terminator, so its length goes along as the precision, 40 at most.
            fail("illegal group code \"%.*s\"", static_cast<int>(code_line.size() > 40 ? 40 : code_line.size()),
                 code_line.data());
        }
        group_.code = static_cast<int>(code);
        if (tokenizer_.at_end()) {
            group_.line = tokenizer_.line_number();
            fail("unexpected end of file after group code %d", group_.code);
        }
        group_.text = tokenizer_.read_long_line(VALUE_KEEP);
        group_.line = tokenizer_.line_number();
        // Tested after the value line is read, so that a comment uses up both its lines and the
        // next pass starts on a code line.
        if (group_.code == 999) continue;
        group_.keyword = group_.code == 0 ? trim(group_.text) : std::string_view();
        group_.type = dxf_group_type(group_.code);
        // group_ is reused; without these resets a string group would show the number of an
        // earlier one.
        group_.real = 0.0;
        group_.integer = 0;
        switch (group_.type) {
        case DxfGroupType::REAL:
            if (!parse_real(group_.text, group_.real)) {
                fail("illegal real \"%.*s\" in group %d", static_cast<int>(group_.text.size() > 40 ? 40 : group_.text.size()),
                     group_.text.data(), group_.code);
            }
            break;
        case DxfGroupType::INT16:
        case DxfGroupType::INT32:
        case DxfGroupType::INT64:
        case DxfGroupType::BOOLEAN:
            if (!parse_integer(group_.text, group_.integer)) {
                // Some writers put reals in integer groups ("1.0"): taken by their integer part.
                double real = 0.0;
                // The bounds lie just inside the 64-bit range, because converting a larger real to
                // an integer is undefined. "1e999" becomes infinity and is refused here.
                if (!parse_real(group_.text, real) || !(real > -9.2e18 && real < 9.2e18)) {
                    fail("illegal integer \"%.*s\" in group %d",
                         static_cast<int>(group_.text.size() > 40 ? 40 : group_.text.size()), group_.text.data(),
                         group_.code);
                }
                // The cast cuts towards zero: "2.7" gives 2 and "-2.7" gives -2.
                group_.integer = static_cast<std::int64_t>(real);
            }
            break;
        default: break;
        }
        return true;
    }
}

const DxfGroup& DxfGroupReader::next_required() {
    if (!next()) {
        group_.line = tokenizer_.line_number();
        fail("unexpected end of file");
    }
    // This refers to the shared group_, so the next read changes what the caller sees through it.
    return group_;
}

void DxfGroupReader::fail(const char* format, ...) const {
    char text[200];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    console_printf("%04lu: error - %s\n", static_cast<unsigned long>(group_.line), text);
    // The declaration promises no return, and next() relies on that: it has no exit of its own
    // after a failed parse.
    abort_conversion();
}

void DxfGroupReader::report(const char* format, ...) const {
    char text[400];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    console_printf("%04lu: %s", static_cast<unsigned long>(group_.line), text);
}

void DxfPassedOverCounts::add(DxfPassedOver kind, std::string_view name) {
    Entry& entry = entries_[static_cast<std::size_t>(kind)];
    ++entry.count;
    // An unnamed item is counted but adds nothing to the list in brackets.
    if (name.empty()) return;
    for (const std::string& known : entry.names) {
        if (known == name) return;
    }
    if (entry.names.size() < MAX_NAMES) {
        entry.names.emplace_back(name.substr(0, 40));
    } else {
        // With eight names stored, a further one only sets this flag, which print() shows as ",
        // ...".
        entry.more_names = true;
    }
}

void DxfPassedOverCounts::add_unused_group(const DxfGroup& group) {
    int code = group.code;
    if (code == 5 || code == 105) return add(DxfPassedOver::HANDLES);
    if (code == 100) return add(DxfPassedOver::SUBCLASS_MARKERS);
    if ((code >= 320 && code <= 369) || (code >= 390 && code <= 399) || code == 480 || code == 481)
        return add(DxfPassedOver::POINTERS);
    if (code == 370) return add(DxfPassedOver::LINEWEIGHTS);
    if (code == 380) return add(DxfPassedOver::PLOT_STYLES);
    if (code == 420 || code == 430) return add(DxfPassedOver::TRUE_COLOURS);
    if (code == 440) return add(DxfPassedOver::TRANSPARENCIES);
    if (code >= 30 && code <= 38) {
        // real is filled in because codes 30 to 39 are of type REAL. A zero loses nothing in a
        // flat drawing and is not counted.
        if (group.real != 0.0) add(DxfPassedOver::Z_VALUES);
        return;
    }
    if (code == 39) {
        if (group.real != 0.0) add(DxfPassedOver::THICKNESSES);
        return;
    }
    if (code >= 1000) {
        // Only the group naming the application counts, so its data adds one however many groups
        // follow.
        if (code == 1001) add(DxfPassedOver::EXTENDED_DATA, group.trimmed());
        return;
    }
    // Room for a sign, ten digits and the terminator of a 32-bit number.
    char name[12];
    std::snprintf(name, sizeof name, "%d", code);
    add(DxfPassedOver::OTHER_GROUPS, name);
}

void DxfPassedOverCounts::print() const {
    for (std::size_t kind = 0; kind < static_cast<std::size_t>(DxfPassedOver::COUNT_); ++kind) {
        const Entry& entry = entries_[kind];
        if (entry.count == 0) continue;
        std::string line = ">>>> Not carried over: " + std::to_string(entry.count) + " " + passed_over_labels[kind];
        // What these two kinds count is converted all the same, so the line is built again with
        // the opposite opening.
        if (static_cast<DxfPassedOver>(kind) == DxfPassedOver::HIDDEN_LAYERS ||
            static_cast<DxfPassedOver>(kind) == DxfPassedOver::INVISIBLE_EDGES) {
            line = ">>>> Carried over: " + std::to_string(entry.count) + " " + passed_over_labels[kind];
        }
        if (!entry.names.empty()) {
            line += " (";
            for (std::size_t i = 0; i < entry.names.size(); ++i) {
                if (i > 0) line += ", ";
                line += entry.names[i];
            }
            if (entry.more_names) line += ", ...";
            line += ")";
        }
        // Names come from the drawing and may hold percent signs, so the line is passed as an
        // argument and not as the format.
        console_printf("%s\n", line.c_str());
    }
}
