// MTEXT contents: plain lines out of the formatted string, wrapping and the placing of each line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The paragraph lines of an MTEXT string (groups 3 then 1, joined), formatting removed:
// \P (and the column break \N, the dimension text separator \X, a caret ^J) end a line;
// \f \F \H \W \Q \T \A \C \c \p take their value up to ';'; \L \l \O \o \K \k and the braces
// of groups go; \~ is a space, \\ \{ \} the character itself; stacked text \S a^b; (or a/b, a#b)
// is a, the divider and b; ^I is four spaces, "^ " a caret, other caret codes go. \U+XXXX,
// \M+nXXXX and %% codes are kept for the text decoding that follows. The last line is kept
// only when it holds something.
std::vector<std::string> mtext_plain_lines(const std::string& formatted);

// The width of a line (code page 437, one byte a character) of text of this height as CAD
// programs set it in their usual sans-serif font (Arial, metric-compatible with Helvetica): each
// character's advance width over the font's cap height, which is the text height.
double mtext_line_width(const std::string& line, double height);

// Splits a line at spaces into lines no wider than max_width (mtext_line_width at this height),
// as word wrapping does: a word wider than a line stands alone. The spaces at a break go.
// max_width 0 or less leaves the line whole.
std::vector<std::string> wrap_line(const std::string& line, double max_width, double height);

// Where each line of an MTEXT goes. The attachment point (group 71, 1 to 9: top, middle, bottom
// rows of left, centre, right) places the block of lines at the insertion point; every line is
// then an item of its own whose base point is the left end of its base line.
struct MtextLayout {
    double x, y;          // insertion point (10, 20)
    double height;        // character height (40)
    double char_width;    // width of one character as the drawing shows it
    double rotation;      // radians, from 50 or the 11/21 direction
    double line_spacing;  // distance between base lines
    int attachment;       // 71; anything outside 1 to 9 reads as 1
};
struct MtextLinePlace {
    double x, y;
};
// Base points of lines of the given lengths (characters).
std::vector<MtextLinePlace> mtext_line_places(const MtextLayout& layout, const std::vector<std::size_t>& lengths);
// The justification letter of the attachment point's column: 'L', 'C' or 'R'.
char mtext_justification(int attachment);
