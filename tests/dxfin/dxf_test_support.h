// Shared helpers of the DXF reader tests: DXF text as an input stream, and a whole read with
// its console transcript.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/messages.h"
#include "base/streams.h"
#include "dxfin/sections.h"
#include "support/test_support.h"

// The contents of a file of the test data directory. A missing file fails the test: several
// expected transcripts are empty, and an empty string would match them.
inline std::string test_data_file(const std::string& relative_path) {
    std::ifstream in(std::string(DUXO_TEST_DATA) + "/" + relative_path, std::ios::binary);
    if (!in) ADD_FAILURE() << "no test data file " << relative_path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct DxfReadResult {
    std::string transcript;  // everything printed
    bool aborted = false;    // the run ended through abort_conversion
    int result = -1;         // what read_dxf_sections returned, when it returned
};

// Resets the program state and reads DXF text with read_dxf_sections, capturing the console.
// The parsed records stay in place for the caller to look at.
inline DxfReadResult read_dxf_text(const std::string& text) {
    reset_for_test();
    DxfReadResult outcome;
    ConsoleCapture capture;
    MemorySource source(text);
    try {
        outcome.result = read_dxf_sections(source);
    } catch (const RunExit&) {
        outcome.aborted = true;
    }
    outcome.transcript = capture.text();
    return outcome;
}

// DXF text from its lines, each followed by a line feed.
inline std::string dxf_lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}
