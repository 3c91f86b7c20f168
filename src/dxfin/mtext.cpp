#include "dxfin/mtext.h"

#include <cmath>
#include <cstring>

namespace {

// The codes whose value runs up to a ';'.
bool takes_value(char c) { return c != '\0' && std::strchr("fFHhWwQqTtAaCcp", c) != nullptr; }

// The index after the ';' that ends a value starting at i (or the end of the text).
std::size_t skip_value(const std::string& s, std::size_t i) {
    std::size_t end = s.find(';', i);
    return end == std::string::npos ? s.size() : end + 1;
}

// Stacked text from i (after "\S") to its ';': the upper part, the divider, the lower part.
// A backslash in it takes the next character literally.
std::size_t append_stack(const std::string& s, std::size_t i, std::string& out) {
    for (; i < s.size() && s[i] != ';'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out.push_back(s[i]);
    }
    return i < s.size() ? i + 1 : i;
}

}  // namespace

std::vector<std::string> mtext_plain_lines(const std::string& s) {
    std::vector<std::string> lines;
    std::string line;
    auto end_line = [&] {
        lines.push_back(line);
        line.clear();
    };
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '{' || c == '}') {
            ++i;
            continue;
        }
        if (c == '^' && i + 1 < s.size()) {
            char n = s[i + 1];
            i += 2;
            if (n == 'I') {
                line += "    ";
            } else if (n == 'J') {
                end_line();
            } else if (n == ' ') {
                line.push_back('^');
            }
            continue;
        }
        if (c != '\\' || i + 1 >= s.size()) {
            line.push_back(c);
            ++i;
            continue;
        }
        char n = s[i + 1];
        i += 2;
        switch (n) {
        case 'P':
        case 'N':
        case 'X': end_line(); break;
        case '~': line.push_back(' '); break;
        case '\\':
        case '{':
        case '}': line.push_back(n); break;
        case 'L':
        case 'l':
        case 'O':
        case 'o':
        case 'K':
        case 'k': break;
        case 'S': i = append_stack(s, i, line); break;
        case 'U':
        case 'M':
            // Character escapes stay for the decoding of the text.
            line.push_back('\\');
            line.push_back(n);
            break;
        default:
            if (takes_value(n)) {
                i = skip_value(s, i);
            } else {
                line.push_back(n);  // an unknown code shows its letter
            }
            break;
        }
    }
    if (!line.empty()) end_line();
    return lines;
}

namespace {

// Advance widths of the printable ASCII characters (32 to 126) in thousandths of an em, of the
// standard sans-serif font metrics; its cap height is 718.
constexpr short ADVANCE[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  //  !"#$%&'()*+,-./
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0-9:;<=>?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // @A-O
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,   // P-Z[\]^_
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,   // `a-o
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,        // p-z{|}~
};
constexpr double CAP_HEIGHT = 718.0;
constexpr short OTHER_ADVANCE = 556;  // a character beyond ASCII: an average letter

}  // namespace

double mtext_line_width(const std::string& line, double height) {
    long total = 0;
    for (char c : line) {
        auto b = static_cast<unsigned char>(c);
        total += b >= 32 && b <= 126 ? ADVANCE[b - 32] : OTHER_ADVANCE;
    }
    return static_cast<double>(total) / CAP_HEIGHT * height;
}

std::vector<std::string> wrap_line(const std::string& line, double max_width, double height) {
    std::vector<std::string> out;
    // A little slack, so that a line that fits exactly is not broken by rounding.
    double limit = max_width * (1.0 + 1e-9);
    if (!(max_width > 0.0) || mtext_line_width(line, height) <= limit) {
        out.push_back(line);
        return out;
    }
    std::string current;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t space_end = line.find_first_not_of(' ', i);
        if (space_end == std::string::npos) break;
        std::string spaces = line.substr(i, space_end - i);
        std::size_t word_end = line.find(' ', space_end);
        if (word_end == std::string::npos) word_end = line.size();
        std::string word = line.substr(space_end, word_end - space_end);
        if (current.empty() && out.empty()) {
            current = spaces + word;  // leading spaces of the paragraph are kept
        } else if (mtext_line_width(current + spaces + word, height) <= limit) {
            current += spaces + word;
        } else {
            if (!current.empty()) out.push_back(current);
            current = word;
        }
        i = word_end;
    }
    if (!current.empty() || out.empty()) out.push_back(current);
    return out;
}

char mtext_justification(int attachment) {
    if (attachment < 1 || attachment > 9) return 'L';
    return "LCR"[(attachment - 1) % 3];
}

std::vector<MtextLinePlace> mtext_line_places(const MtextLayout& layout, const std::vector<std::size_t>& lengths) {
    int attachment = layout.attachment >= 1 && layout.attachment <= 9 ? layout.attachment : 1;
    int row = (attachment - 1) / 3;  // 0 top, 1 middle, 2 bottom
    char column = mtext_justification(attachment);
    double count = static_cast<double>(lengths.size());
    double block = lengths.empty() ? 0.0 : layout.height + (count - 1.0) * layout.line_spacing;
    // The first base line relative to the insertion point: a cap height below the top, the
    // block's middle, or the last base line at the insertion point.
    double first = row == 0 ? -layout.height
                            : (row == 1 ? block / 2.0 - layout.height : (count - 1.0) * layout.line_spacing);
    double cosine = std::cos(layout.rotation);
    double sine = std::sin(layout.rotation);
    std::vector<MtextLinePlace> places;
    for (std::size_t k = 0; k < lengths.size(); ++k) {
        double width = static_cast<double>(lengths[k]) * layout.char_width;
        double dx = column == 'L' ? 0.0 : (column == 'C' ? -width / 2.0 : -width);
        double dy = first - static_cast<double>(k) * layout.line_spacing;
        places.push_back(MtextLinePlace{layout.x + dx * cosine - dy * sine, layout.y + dx * sine + dy * cosine});
    }
    return places;
}
