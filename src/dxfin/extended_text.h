// Texts of later DXF releases: decoded from the file's code page or UTF-8, with the \U+XXXX and
// \M+nXXXX escapes, into code page 437, the character set of the drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/code_pages.h"


// How the bytes of a file's texts are read.
struct DxfTextEncoding {
    bool utf8 = false;                          // AC1021 (R2007) and later
    const CodePageTable* table = nullptr;    // a single-byte code page; null with utf8 or a double-byte one
    int double_byte = 0;                        // 932, 936, 949, 950 or 1361: lead bytes take a trail byte
};

// The encoding of a file of this $ACADVER and $DWGCODEPAGE (either may be empty): UTF-8 from
// AC1021 on, else the code page named (ANSI_1252, DOS850, ...), else ANSI_1252.
DxfTextEncoding dxf_text_encoding(std::string_view acadver, std::string_view code_page);

// A DXF text value in code page 437. Characters that code page lacks become '?'; the caret codes
// of AC1021 and later ("^J", "^ ") become the characters they stand for. With
// percent_codes (the string of a TEXT), a %%nnn code of 128 to 255 names the character nnn of the
// file's code page (Latin-1 in UTF-8 files) and becomes that character; other %% codes are kept
// for the conversion's own rules.
std::string dxf_text_to_cp437(std::string_view raw, const DxfTextEncoding& encoding, bool percent_codes = false);

// One Unicode character in code page 437, or '?' where it has none.
unsigned char cp437_of_unicode(char32_t character);
