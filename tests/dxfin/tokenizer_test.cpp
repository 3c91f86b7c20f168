/*
 * Checks the tokenizer that cuts DXF text into lines, words, numbers and group codes while
 * counting lines. Scripted cases run named steps over a short input and compare the values, the
 * console text and whether RunExit ended the run. Random tests build large texts together with the
 * expected answers, worked out by plain code or the standard library, and compare item by item.
 * They share one global dxf_tokenizer, so a test resets it before use and, if it reads input, then
 * starts it on a MemorySource.
 */
#include "dxfin/tokenizer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dxfin/dxf_test_support.h"

namespace {

// One tokenizer call per step; each step that yields a value adds it to the results.
//   line, word, int, code, real, lineno, skip_value, skip_entity, endsec, warn, push <n>
struct TokenizerCase {
    const char* name;
    std::string input;
    std::vector<std::string> steps;
    std::vector<std::string> results;
    std::string transcript;
    // True when a step is expected to end in RunExit; results then holds only what came before it.
    bool aborted;
};

// Nine significant digits are enough to tell any two single-precision values apart, so a wrongly
// rounded last bit shows: the float nearest 0.1 prints as 0.100000001. The sign of a negative zero
// is kept as -0.
std::string format_real(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

struct TokenizerRun {
    std::vector<std::string> results;
    std::string transcript;
    bool aborted = false;
};

// Carries out the steps in order until they run out or one throws RunExit. The run is declared
// outside the try block so that values gathered before the throw are still returned, and the
// capture is set up before the first step so that the transcript misses no message.
TokenizerRun run_steps(const std::string& input, const std::vector<std::string>& steps) {
    reset_for_test();
    TokenizerRun run;
    ConsoleCapture capture;
    MemorySource source(input);
    dxf_tokenizer.start(source);
    int last_code = 0;
    try {
        for (const std::string& step : steps) {
            char buffer[DXF_LINE_SIZE];
            if (step == "line") {
                std::size_t length = dxf_tokenizer.read_line(buffer);
                EXPECT_EQ(length, std::string(buffer).size());
                run.results.emplace_back(buffer);
            } else if (step == "word") {
                dxf_tokenizer.read_word(buffer);
                run.results.emplace_back(buffer);
            } else if (step == "int") {
                run.results.push_back(std::to_string(dxf_tokenizer.read_int()));
            } else if (step == "code") {
                last_code = dxf_tokenizer.read_code();
                run.results.push_back(std::to_string(last_code));
            } else if (step == "real") {
                run.results.push_back(format_real(dxf_tokenizer.read_real()));
            } else if (step == "lineno") {
                run.results.push_back(std::to_string(dxf_tokenizer.line_number()));
            } else if (step == "skip_value") {
                dxf_tokenizer.skip_value();
            } else if (step == "skip_entity") {
                dxf_tokenizer.skip_entity();
            } else if (step == "endsec") {
                dxf_tokenizer.expect_endsec();
            } else if (step == "warn") {
                dxf_tokenizer.warn_unknown_group(last_code);
            } else if (step.rfind("push ", 0) == 0) {
                dxf_tokenizer.push_back_code(static_cast<std::int16_t>(std::stoi(step.substr(5))));
            } else {
                // Without this a misspelt step would do nothing and its case could still pass.
                ADD_FAILURE() << "unknown step " << step;
            }
        }
    } catch (const RunExit&) {
        run.aborted = true;
    }
    run.transcript = capture.text();
    return run;
}

// Objects at namespace scope in one file are initialised from top to bottom, so these two strings
// must stay above the table that copies them into its inputs. 132 is the longest piece read_line
// returns, and 132 + 68 makes the 200-character line.
const std::string A132(132, 'a');
const std::string B68(68, 'b');

const TokenizerCase tokenizer_cases[] = {
    {"blank lines before a code are skipped and counted", "\n  \n\t\r\n10\n", {"code", "lineno"}, {"10", "4"}, "", false},
    {"a 200-character line arrives as 132 and 68 characters", A132 + B68 + "\n", {"line", "lineno", "line", "lineno"},
     {A132, "1", B68, "2"}, "", false},
    {"a line of exactly 132 characters leaves its line feed as an empty line", A132 + "\nX\n", {"line", "line", "line"},
     {A132, "", "X"}, "", false},
    {"codes with leading blanks or trailing words", "  62\n8 LAYER\n10abc\n", {"code", "code", "code"},
     {"62", "8", "10"}, "", false},
    {"a code line of letters is an illegal integer on line 1", "ABC\n", {"code"}, {},
     "0001: illegal integer \"ABC\"\n", true},
    {"the illegal-integer message quotes the whole line", "  - 5\n", {"int"}, {}, "0001: illegal integer \"  - 5\"\n",
     true},
    {"integers are reduced modulo 2^16", "70000\n-32769\n65535\n+7\n", {"int", "int", "int", "int"},
     {"4464", "32767", "-1", "7"}, "", false},
    {"reals in C decimal syntax, longest prefix", "5.\n5.e3\n.5\n-.5e-1x\n1e\n+3\n0x10\n 2.5E+2 rest\n",
     {"real", "real", "real", "real", "real", "real", "real", "real"},
     {"5", "5000", "0.5", "-0.0500000007", "1", "3", "0", "250"}, "", false},
    {"a real is rounded once, straight to single precision", "1.000000178813934326171874\n0.1\n",
     {"real", "real"}, {"1.00000012", "0.100000001"}, "", false},
    {"reals beyond the float range become infinity, below it the nearest tiny value or zero",
     "1e39\n-3.5e38\n1e-45\n-2e-46\n123456789012345678901234567890\n.000000000000000000000000000000000000000000001\n",
     {"real", "real", "real", "real", "real", "real"},
     {"inf", "-inf", "1.40129846e-45", "-0", "1.23456789e+29", "1.40129846e-45"}, "", false},
    {"inf is an illegal float", "inf\n", {"real"}, {}, "0001: illegal float \"inf\"\n", true},
    {"nan is an illegal float", "\nnan\n", {"real"}, {}, "0002: illegal float \"nan\"\n", true},
    {"a sign alone is an illegal float", "-.e5\n", {"real"}, {}, "0001: illegal float \"-.e5\"\n", true},
    {"comment groups are invisible", "999\na comment\n999\n\n8\nWALLS\n", {"code", "word", "lineno"},
     {"8", "WALLS", "6"}, "", false},
    {"a pushed-back code comes back without reading a line", "5\n", {"push 62", "code", "lineno", "code"},
     {"62", "0", "5"}, "", false},
    {"the push-back slot holds -1 like any code", "5\n", {"push -1", "int", "int"}, {"-1", "5"}, "", false},
    {"a pushed-back code replaces the one before", "", {"push 3", "push 4", "int"}, {"4"}, "", false},
    {"CR LF arrives as LF; a lone CR stays", "0\r\nSECTION\r\na\rb\n", {"code", "word", "line", "lineno"},
     {"0", "SECTION", "a\rb", "3"}, "", false},
    {"CR LF counts as one character of a piece", std::string(131, 'c') + "\r\nX\n", {"line", "line"},
     {std::string(131, 'c'), "X"}, "", false},
    {"a NUL ends a line's content", std::string("8\0junk\nWORD\n", 12) + std::string("\0abc\n10\n", 8),
     {"code", "word", "code", "lineno"}, {"8", "WORD", "10", "4"}, "", false},
    {"a word is the first run of non-blanks; a blank line is the empty word", "  ENDSEC  more\n \nlast",
     {"word", "word", "word"}, {"ENDSEC", "", "last"}, "", false},
    {"end of file inside a group is numbered one past the last line", "0\nSECTION\n", {"code", "word", "code"},
     {"0", "SECTION"}, "0003: unexpected End of File\n", true},
    {"end of file where a value line is due", "", {"skip_value"}, {}, "0001: unexpected End of File\n", true},
    {"ENDSEC in any case with trailing words", "Endsec extra\n", {"endsec", "lineno"}, {"1"}, "", false},
    {"another word where ENDSEC is expected", "ENDTAB\n", {"endsec"}, {},
     "0001: error - found \"endtab\" while expecting ENDSEC\n", true},
    {"an unknown group is reported with its code line and skipped", "7\nvalue\n10\n", {"code", "warn", "code"},
     {"7", "10"}, "0001: warning - discarding unknown group 7\n", false},
    {"skip_entity stops at the next 0, comments included, and pushes it back", "10\n1.0\n999\nx\n0\nLINE\n",
     {"skip_entity", "lineno", "code", "word"}, {"5", "0", "LINE"}, "", false},
};

TEST(DxfTokenizer, CasesTable) {
    for (const TokenizerCase& row : tokenizer_cases) {
        SCOPED_TRACE(row.name);
        TokenizerRun run = run_steps(row.input, row.steps);
        EXPECT_EQ(run.results, row.results);
        EXPECT_EQ(run.transcript, row.transcript);
        EXPECT_EQ(run.aborted, row.aborted);
    }
}

// The pieces of a text as the rules of read_line cut it, one byte at a time: at most 132
// characters, a CR LF pair is one line feed, a NUL drops the rest of its physical line.
std::vector<std::string> pieces_of(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    for (;;) {
        std::string piece;
        // Tells an empty line, which yields an empty piece, from the end of the text, which yields
        // none.
        bool any = false;
        // The size is tested before a byte is taken, so a piece that fills up leaves the next byte
        // alone. A line of exactly 132 characters thus leaves its line feed behind, and the next
        // round turns that into an empty piece.
        while (piece.size() < DXF_LINE_MAX && pos < text.size()) {
            char c = text[pos++];
            any = true;
            // Takes the LF in place of the CR, so the pair uses up none of the 132 characters; a
            // CR before anything else falls through and is kept.
            if (c == '\r' && pos < text.size() && text[pos] == '\n') c = text[pos++];
            if (c == '\n') break;
            if (c == '\0') {
                while (pos < text.size() && text[pos++] != '\n') {
                }
                break;
            }
            piece += c;
        }
        if (!any) return pieces;
        pieces.push_back(piece);
    }
}

TEST(DxfTokenizer, RandomTextsAreCutIntoTheSamePiecesAsByteByByte) {
    // Line lengths around the longest piece, CR, LF and NUL in every position, and texts long
    // enough to cross the tokenizer's reading buffer many times.
    std::mt19937_64 random(11);
    for (int text_number = 0; text_number < 40; ++text_number) {
        std::string text;
        while (text.size() < 300000) {
            // One line in four gets 128 to 135 characters, on both sides of the 132 limit; the
            // others stay below 20.
            std::size_t length = random() % 4 == 0 ? 128 + random() % 8 : random() % 20;
            for (std::size_t k = 0; k < length; ++k) {
                unsigned pick = static_cast<unsigned>(random() % 64);
                text += pick == 0 ? '\0' : pick == 1 ? '\r' : pick == 2 ? '\n' : static_cast<char>('a' + pick % 26);
            }
            text += random() % 3 == 0 ? "\r\n" : "\n";
        }
        if (text_number % 2 == 1) text.pop_back();  // no line feed at the end
        std::vector<std::string> expected = pieces_of(text);
        reset_for_test();
        MemorySource source(text);
        dxf_tokenizer.start(source);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            char piece[DXF_LINE_SIZE];
            std::size_t length = dxf_tokenizer.read_line(piece);
            ASSERT_EQ(std::string(piece, length), expected[k]) << "text " << text_number << ", piece " << k;
            // The number counts pieces, not lines of the text: a 200-character line moves it on by
            // 2.
            ASSERT_EQ(dxf_tokenizer.line_number(), k + 1);
        }
        ConsoleCapture capture;
        char piece[DXF_LINE_SIZE];
        EXPECT_THROW(dxf_tokenizer.read_line(piece), RunExit);
    }
}

TEST(DxfTokenizer, RandomGroupCodesReadAsTheirNumberModulo65536) {
    // Code lines of every usual and unusual shape (spaces and tabs before, signs, one to seven
    // digits, something after, CR LF, blank lines before), each followed by a value line, over
    // a text that crosses the reading buffer many times.
    std::mt19937_64 random(23);
    std::string text;
    std::vector<std::int16_t> expected;
    // The line of a code is kept apart because blank lines before codes make it impossible to
    // derive from the group's index.
    std::vector<std::uint32_t> code_lines;
    std::uint32_t lines = 0;
    while (text.size() < 400000) {
        while (random() % 10 == 0) {
            text += random() % 2 == 0 ? "  \n" : "\r\n";
            ++lines;
        }
        std::string line(random() % 12, ' ');
        if (random() % 16 == 0) line += '\t';
        if (random() % 16 == 0) line += random() % 2 == 0 ? '-' : '+';
        std::size_t digits = random() % 4 == 0 ? 1 + random() % 7 : 1 + random() % 3;
        for (std::size_t d = 0; d < digits; ++d) line += static_cast<char>('0' + random() % 10);
        long long number = std::strtoll(line.c_str(), nullptr, 10);
        if (random() % 16 == 0) line += random() % 2 == 0 ? " x" : "\r";
        text += line + (random() % 3 == 0 ? "\r\n" : "\n") + "1.5\n";
        // The mask keeps the low 16 bits and the cast gives them a sign: 70000 becomes 4464 and
        // 40000 becomes -25536.
        expected.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(number & 0xFFFF)));
        code_lines.push_back(++lines);
        ++lines;
    }
    reset_for_test();
    MemorySource source(text);
    dxf_tokenizer.start(source);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        // read_int instead of read_code, because a generated code may be 999 and read_code would
        // swallow that group as a comment.
        ASSERT_EQ(dxf_tokenizer.read_int(), expected[k]) << "group " << k;
        ASSERT_EQ(dxf_tokenizer.line_number(), code_lines[k]) << "group " << k;
        dxf_tokenizer.skip_value();
    }
}

TEST(DxfTokenizer, RandomWordLinesGiveTheirFirstWord) {
    // Words alone, after spaces or tabs, with something after them, blank lines, CR LF and
    // lone CR, over a text that crosses the reading buffer many times.
    std::mt19937_64 random(31);
    std::string text;
    std::vector<std::string> expected;
    while (text.size() < 300000) {
        std::string line(random() % 4 == 0 ? random() % 3 : 0, random() % 2 == 0 ? ' ' : '\t');
        std::size_t letters = random() % 8 == 0 ? random() % 40 : random() % 9;
        for (std::size_t k = 0; k < letters; ++k) line += static_cast<char>("AbZ_09$-"[random() % 8]);
        static const char* const tails[] = {"", "", "", " x", "\r", "\rX", "\t"};
        line += tails[random() % 7];
        // The stream splits at white space, tab and CR included, and leaves word empty for a blank
        // line. AbZ followed by CR and X thus gives AbZ.
        std::istringstream words(line);
        std::string word;
        words >> word;
        expected.push_back(word);
        text += line + (random() % 3 == 0 ? "\r\n" : "\n");
    }
    reset_for_test();
    MemorySource source(text);
    dxf_tokenizer.start(source);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        char word[DXF_LINE_SIZE];
        // read_word takes one line even when it is blank, unlike the number reads, so word k
        // belongs to line k + 1.
        dxf_tokenizer.read_word(word);
        ASSERT_EQ(std::string(word), expected[k]) << "line " << k + 1;
        ASSERT_EQ(dxf_tokenizer.line_number(), k + 1);
    }
}

TEST(DxfTokenizer, RandomLongLinesAreViewedWholeOrCut) {
    // Lines of 0 to 300 bytes (NUL and CR among them), LF or CR LF, over a text that crosses
    // the reading buffer many times: each line without its line feed, cut to the bytes kept, and
    // without one CR at the end of what is kept.
    std::mt19937_64 random(41);
    std::string text;
    std::vector<std::string> lines;
    while (text.size() < 300000) {
        std::size_t length = random() % 16 == 0 ? random() % 300 : random() % 24;
        std::string line;
        for (std::size_t k = 0; k < length; ++k) {
            unsigned pick = static_cast<unsigned>(random() % 32);
            line += pick == 0 ? '\0' : pick == 1 ? '\r' : static_cast<char>('a' + pick % 26);
        }
        if (random() % 3 == 0) line += '\r';
        lines.push_back(line);
        text += line + "\n";
    }
    reset_for_test();
    MemorySource source(text);
    dxf_tokenizer.start(source);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // The lines have at most 300 bytes, so 1000 returns them whole, while DXF_LINE_MAX cuts
        // the long ones.
        std::size_t keep = k % 2 == 0 ? DXF_LINE_MAX : 1000;
        // The cut comes first and the CR goes second, so a CR that happens to be the last kept
        // byte is dropped even in the middle of a line: with a CR as byte 132 of a longer line,
        // 131 bytes remain. Just one CR goes; another before it stays.
        std::string expected = lines[k].substr(0, keep);
        if (!expected.empty() && expected.back() == '\r') expected.pop_back();
        ASSERT_EQ(std::string(dxf_tokenizer.read_long_line(keep)), expected) << "line " << k + 1;
        // A cut line still counts as one and its rest is skipped, whereas read_line hands out the
        // rest as another piece. NUL bytes are content here too.
        ASSERT_EQ(dxf_tokenizer.line_number(), k + 1);
    }
    EXPECT_TRUE(dxf_tokenizer.at_end());
}

TEST(DxfTokenizer, RandomRealsAreRoundedAsStrtofRoundsThem) {
    // Plain decimals of every length around the float's 24 bits, with signs, leading zeros and
    // blanks, exponents, and LF, CR LF or characters after them: each line's value is strtof's,
    // bit for bit.
    std::mt19937_64 random(5);
    std::string text;
    std::vector<float> expected;
    for (int k = 0; k < 200000; ++k) {
        std::string number;
        switch (random() % 4) {
        case 0: number = "-"; break;
        case 1: number = "+"; break;
        default: break;
        }
        if (random() % 8 == 0) number += "00";
        int whole_digits = static_cast<int>(random() % 10);
        for (int d = 0; d < whole_digits; ++d) number += static_cast<char>('0' + random() % 10);
        int fraction = static_cast<int>(random() % 13);
        if (whole_digits == 0 && fraction == 0) fraction = 1;
        if (fraction > 0 || random() % 2 == 0) number += '.';
        for (int d = 0; d < fraction; ++d) number += static_cast<char>('0' + random() % 10);
        // Exponents from -45 to 44 reach past both ends of the float range, so infinities, tiny
        // values and zeros come up as well.
        if (random() % 6 == 0) number += "e" + std::to_string(static_cast<int>(random() % 90) - 45);
        // Taken from the bare number, because the endings added below must not change the value.
        // An e without digits, for instance, is no exponent, so 1e reads as 1.
        expected.push_back(std::strtof(number.c_str(), nullptr));
        static const char* const endings[] = {"\n", "\n", "\n", "\r\n", "\r\n", " x\n", "\r\r\n", "e\n", "-\n"};
        text += (random() % 5 == 0 ? "  " : "") + number + endings[random() % 9];
    }
    reset_for_test();
    MemorySource source(text);
    dxf_tokenizer.start(source);
    long mismatches = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        auto value = static_cast<float>(dxf_tokenizer.read_real());
        ASSERT_EQ(dxf_tokenizer.line_number(), k + 1);
        // Compares bytes because == would treat 0 and -0 as equal. The counter rises only on a
        // mismatch, and after the first five the rest are just counted, so a broken conversion
        // does not flood the output.
        if (std::memcmp(&value, &expected[k], sizeof value) != 0 && ++mismatches <= 5)
            ADD_FAILURE() << "line " << k + 1 << " \"" << dxf_tokenizer.line_text() << "\": " << value << " instead of "
                          << expected[k];
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(DxfTokenizer, LinePrefixesOfFourAndFiveDigits) {
    TokenizerRun run = run_steps(std::string(12344, '\n') + "ABC\n", {"code"});
    EXPECT_EQ(run.transcript, "12345: illegal integer \"ABC\"\n");
}

TEST(DxfTokenizer, ReportAtLineKeepsTheRunGoing) {
    reset_for_test();
    ConsoleCapture capture;
    dxf_tokenizer.report_at_line("Symbol \"%s\" undefined\n", "DOOR");
    EXPECT_EQ(capture.text(), "0000: Symbol \"DOOR\" undefined\n");
}

TEST(DxfTokenizer, FailAtLinePrintsPrefixMessageAndLineFeed) {
    reset_for_test();
    ConsoleCapture capture;
    EXPECT_THROW(dxf_tokenizer.fail_at_line("block: illegal code %s\n", "5"), RunExit);
    // The second line feed is added by fail_at_line after the message's own; report_at_line adds
    // none.
    EXPECT_EQ(capture.text(), "0000: block: illegal code 5\n\n");
}

TEST(DxfTokenizer, KeywordsIgnoreCaseAndLowerTheWord) {
    struct {
        const char* word;
        int keyword;
        const char* lowered;
    } rows[] = {
        {"SECTION", DXF_SECTION, "section"}, {"Section", DXF_SECTION, "section"}, {"eof", DXF_EOF, "eof"},
        {"PolyLine", DXF_POLYLINE, "polyline"}, {"3DFACE", -1, "3dface"}, {"", -1, ""}, {"SECTIONS", -1, "sections"},
    };
    for (auto& row : rows) {
        char word[DXF_LINE_SIZE];
        // keyword_of lowers the word in place, whether it knows it or not, so it needs a writable
        // copy and must not be given the string literal.
        std::snprintf(word, sizeof word, "%s", row.word);
        EXPECT_EQ(keyword_of(word), row.keyword) << row.word;
        EXPECT_STREQ(word, row.lowered);
    }
    // Ties the order of dxf_keywords to the index returned; a word listed twice would fail at one
    // of its places.
    for (int index = 0; index < DXF_KEYWORD_COUNT; ++index) {
        char word[DXF_LINE_SIZE];
        std::snprintf(word, sizeof word, "%s", dxf_keywords[index]);
        EXPECT_EQ(keyword_of(word), index);
    }
}

TEST(DxfTokenizer, BlankMeansOnlyWhiteSpace) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\n\v\f\r"));
    EXPECT_FALSE(is_blank("  x "));
}

}  // namespace
