/*
 * Checks how binary DXF groups become the text form of DXF, a line with the code and a line with
 * the value. The tests build group bytes in memory with a small chained builder, in either of two
 * code widths, and pull the text out of BinaryDxfText until a read gives 0. The text then shows
 * the value type chosen for a code, the number formatting and what a cut input leaves. The last
 * test goes through DxfTokenizer, where binary input has to be accepted after start and before the
 * first code is read.
 */
#include "dxfin/binary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dxfin/tokenizer.h"
#include "support/test_support.h"

namespace {

// Builds binary group bytes little-endian.
struct Bytes {
    std::string data;
    // Picks the width of the codes. Set it before the first group, because groups already appended
    // keep the width they were written with.
    bool two_byte_codes = true;

    // In the one-byte form the byte 255 announces a two-byte code, so 255 itself and anything
    // above it take three bytes: 310 becomes FF 36 01. Smaller codes are one byte.
    Bytes& code(int c) {
        if (two_byte_codes) {
            le(static_cast<unsigned>(c), 2);
        } else if (c >= 255) {
            data.push_back(static_cast<char>(255));
            le(static_cast<unsigned>(c), 2);
        } else {
            data.push_back(static_cast<char>(c));
        }
        return *this;
    }
    // Appends the low n bytes of v, lowest first, whatever the byte order of the machine. Negative
    // values arrive widened to 64 bits, so cutting them to n bytes keeps their two's complement
    // form: -3 in two bytes gives FD FF. n may be at most 8, as a longer shift would be undefined.
    Bytes& le(unsigned long long v, int n) {
        for (int i = 0; i < n; ++i) data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    // The NUL is what ends the value, so s must not contain one.
    Bytes& str(int c, const std::string& s) {
        code(c);
        data += s;
        data.push_back('\0');
        return *this;
    }
    // Takes the bits of the double through memcpy, which is defined where a pointer cast would not
    // be, and leaves the byte order to le.
    Bytes& real(int c, double d) {
        code(c);
        unsigned long long v;
        std::memcpy(&v, &d, sizeof v);
        return le(v, 8);
    }
    Bytes& i16(int c, int v) { return code(c).le(static_cast<unsigned long long>(v), 2); }
    Bytes& i32(int c, long v) { return code(c).le(static_cast<unsigned long long>(v), 4); }
    Bytes& i64(int c, long long v) { return code(c).le(static_cast<unsigned long long>(v), 8); }
    Bytes& boolean(int c, int v) { return code(c).le(static_cast<unsigned long long>(v), 1); }
    // A length byte goes in front instead of a NUL behind, so raw may contain zero bytes but must
    // not exceed 255 bytes.
    Bytes& chunk(int c, const std::string& raw) {
        code(c);
        data.push_back(static_cast<char>(raw.size()));
        data += raw;
        return *this;
    }
};

// The whole text the groups stand for, read in pieces of the given size.
std::string text_of(const std::string& groups, std::size_t piece = 7) {
    // piece must not exceed the 64 bytes of the buffer. At the default of 7 a read can end inside
    // a line, as in "0\nSECTI", so the reader has to carry on from the middle of a value.
    BinaryDxfText text(nullptr, reinterpret_cast<const unsigned char*>(groups.data()), groups.size());
    std::string out;
    unsigned char buffer[64];
    for (;;) {
        std::size_t n = text.read(buffer, piece);
        if (n == 0) break;
        out.append(reinterpret_cast<char*>(buffer), n);
    }
    return out;
}

TEST(BinaryDxfTest, GroupsOfEveryTypeBecomeTheirTextLines) {
    for (bool two : {true, false}) {
        Bytes b;
        b.two_byte_codes = two;
        b.str(0, "SECTION").str(2, "ENTITIES").str(0, "LINE").str(5, "2A").str(100, "AcDbLine");
        // 65535 is stored as FF FF and comes back as -1, because the value of code 70 is a signed
        // 16-bit number.
        b.real(10, 0.1).real(20, -1.5e300).real(30, 0.0).i16(62, -3).i16(70, 65535);
        b.i32(90, -2000000000).i64(160, 1234567890123LL).boolean(290, 1);
        // The first chunk begins with a zero byte, so its string needs an explicit length. In the
        // text a byte becomes two capital hex digits.
        b.chunk(310, std::string("\x00\xAB\x10", 3)).str(1000, "xdata").chunk(1004, "\xFF").i32(1071, 7);
        // CR and LF inside a value turn into one space each; left as they are, they would spread
        // the value over further lines and put codes and values out of step.
        b.str(1, "two\r\nlines").str(0, "EOF");
        EXPECT_EQ(text_of(b.data),
                  "0\nSECTION\n2\nENTITIES\n0\nLINE\n5\n2A\n100\nAcDbLine\n"
                  "10\n0.1\n20\n-1.5e+300\n30\n0\n62\n-3\n70\n-1\n"
                  "90\n-2000000000\n160\n1234567890123\n290\n1\n"
                  "310\n00AB10\n1000\nxdata\n1004\nFF\n1071\n7\n"
                  "1\ntwo  lines\n0\nEOF\n")
            << (two ? "two-byte codes" : "one-byte codes");
    }
}

TEST(BinaryDxfTest, CodeSizeIsToldFromAFirstCommentToo) {
    for (bool two : {true, false}) {
        Bytes b;
        b.two_byte_codes = two;
        // The opening bytes differ: E7 03 with two-byte codes, FF E7 03 with one-byte codes.
        b.str(999, "made by hand").str(0, "SECTION");
        EXPECT_EQ(text_of(b.data), "999\nmade by hand\n0\nSECTION\n") << (two ? "two-byte codes" : "one-byte codes");
    }
}

TEST(BinaryDxfTest, CutInputEndsTheTextAtTheCut) {
    Bytes b;
    // The groups take 10, 10 and 6 bytes: a two-byte code each, then "SECTION" with its NUL, the
    // eight bytes of the real, and "abc" with its NUL. The lengths in the cases count from these.
    b.str(0, "SECTION").real(10, 2.5).str(1, "abc");
    const std::string& all = b.data;
    struct Case {
        std::size_t keep;
        const char* text;
    };
    const Case cases[] = {
        {all.size(), "0\nSECTION\n10\n2.5\n1\nabc\n"},
        {all.size() - 1, "0\nSECTION\n10\n2.5\n1\nabc"},  // the string's NUL is missing
        {10 + 2 + 4, "0\nSECTION\n"},                     // inside the real: the group is left out
        {10 + 1, "0\nSECTION\n"},                         // inside the code
        {0, ""},
    };
    for (const Case& c : cases) {
        std::string cut = all.substr(0, c.keep);
        BinaryDxfText text(nullptr, reinterpret_cast<const unsigned char*>(cut.data()), cut.size());
        std::string out;
        unsigned char buffer[256];
        for (std::size_t n; (n = text.read(buffer, sizeof buffer)) != 0;) out.append(reinterpret_cast<char*>(buffer), n);
        EXPECT_EQ(out, c.text) << c.keep;
        // A cut inside a group sets the flag, even where text came out before it; the whole input
        // and an empty one end normally.
        EXPECT_EQ(text.failed(), c.keep != all.size() && c.keep != 0) << c.keep;
    }
}

TEST(BinaryDxfTest, ValueTypesFollowTheCodeRanges) {
    struct Case {
        int code;
        BinaryValue value;
    };
    // Many ranges are probed at their edges, such as 60 and 79 for 16-bit integers. Two codes
    // differ from their neighbours: 1004 is a chunk between the strings 999 and 1005, and 1071 is
    // a 32-bit integer right after the 16-bit 1070.
    const Case cases[] = {
        {0, BinaryValue::STRING},    {9, BinaryValue::STRING},   {10, BinaryValue::REAL},    {59, BinaryValue::REAL},
        {60, BinaryValue::INT16},    {79, BinaryValue::INT16},   {90, BinaryValue::INT32},   {99, BinaryValue::INT32},
        {100, BinaryValue::STRING},  {105, BinaryValue::STRING}, {110, BinaryValue::REAL},   {149, BinaryValue::REAL},
        {160, BinaryValue::INT64},   {170, BinaryValue::INT16},  {210, BinaryValue::REAL},   {239, BinaryValue::REAL},
        {270, BinaryValue::INT16},   {289, BinaryValue::INT16},  {290, BinaryValue::BOOL},   {299, BinaryValue::BOOL},
        {300, BinaryValue::STRING},  {310, BinaryValue::CHUNK},  {319, BinaryValue::CHUNK},  {330, BinaryValue::STRING},
        {370, BinaryValue::INT16},   {390, BinaryValue::STRING}, {400, BinaryValue::INT16},  {420, BinaryValue::INT32},
        {440, BinaryValue::INT32},   {459, BinaryValue::INT32},  {460, BinaryValue::REAL},   {470, BinaryValue::STRING},
        {999, BinaryValue::STRING},  {1004, BinaryValue::CHUNK}, {1010, BinaryValue::REAL},  {1059, BinaryValue::REAL},
        {1060, BinaryValue::INT16},  {1070, BinaryValue::INT16}, {1071, BinaryValue::INT32}, {1005, BinaryValue::STRING},
    };
    for (const Case& c : cases) EXPECT_EQ(binary_value_of(c.code), c.value) << c.code;
}

TEST(BinaryDxfTest, TokenizerReadsBinaryOnlyWhenAskedAndOnlyAfterTheSentinel) {
    reset_for_test();
    // Built with its size, because the standard sentinel ends in a NUL byte that has to be part of
    // the file.
    std::string sentinel(reinterpret_cast<const char*>(binary_dxf_sentinel), BINARY_DXF_SENTINEL_SIZE);
    Bytes b;
    b.str(0, "SECTION").real(10, 0.25).i16(62, 5);
    // Longer than one input chunk, so the reader also takes bytes from the stream.
    for (int k = 0; k < 30000; ++k) b.i16(70, k);
    b.str(0, "EOF");

    std::string file = sentinel + b.data;
    MemorySource binary(file);
    DxfTokenizer tokenizer;
    tokenizer.start(binary);
    ASSERT_TRUE(tokenizer.accept_binary());
    char word[DXF_LINE_SIZE];
    EXPECT_EQ(tokenizer.read_code(), 0);
    tokenizer.read_word(word);
    EXPECT_STREQ(word, "SECTION");
    EXPECT_EQ(tokenizer.read_code(), 10);
    EXPECT_EQ(tokenizer.read_real(), 0.25);
    EXPECT_EQ(tokenizer.read_code(), 62);
    EXPECT_EQ(tokenizer.read_int(), 5);
    for (int k = 0; k < 30000; ++k) {
        ASSERT_EQ(tokenizer.read_code(), 70);
        ASSERT_EQ(tokenizer.read_int(), static_cast<std::int16_t>(k));
    }
    EXPECT_EQ(tokenizer.read_code(), 0);
    tokenizer.read_word(word);
    EXPECT_STREQ(word, "EOF");
    // Lines are counted as in the text form, two to a group: the four groups around the run and
    // the run itself give 60008.
    EXPECT_EQ(tokenizer.line_number(), 2u * (4 + 30000));

    // Text files, one of them starting with the sentinel's words, are read as text.
    for (const std::string& text : {std::string("0\nSECTION\n"), std::string("999\nAutoCAD Binary DXF\n0\nSECTION\n")}) {
        MemorySource f(text);
        tokenizer.start(f);
        EXPECT_FALSE(tokenizer.accept_binary());
        // In the second text the tokenizer passes over the 999 comment group, so the first code
        // handed out is 0 in both.
        EXPECT_EQ(tokenizer.read_code(), 0);
        tokenizer.read_word(word);
        EXPECT_STREQ(word, "SECTION");
    }
}

}  // namespace
