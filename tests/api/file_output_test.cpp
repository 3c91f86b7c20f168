/*
 * Converts DXF to a drawing file through duxo::convert, onto an output path that already holds
 * other text, once for each case in a table. After each conversion it compares the status, the
 * names in the directory and the bytes of the output with what the case expects. The cases share
 * one fresh directory, and the helpers read it back from disk, so a stray file or a half-written
 * output shows up.
 */
#include "duxo/duxo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>
#include <unistd.h>

namespace {

const char DXF_LINE[] = "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n  0\nENDSEC\n  0\nEOF\n";
const char OLD[] = "an older conversion that must survive\n";

std::set<std::string> names_in(const std::string& directory) {
    std::set<std::string> found;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") found.insert(name);
        }
        closedir(dir);
    }
    return found;
}

std::string file_bytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
        std::fclose(f);
    }
    return bytes;
}

// A library caller's file output is replaced only by a conversion that succeeds, as the
// command line's is; no temporary is left either way.
TEST(LibraryFileOutput, AnExistingFileIsReplacedOnlyByASuccessfulConversion) {
    // mkdtemp replaces the X's in place, so the pattern must be a writable string that ends with
    // them.
    std::string pattern = ::testing::TempDir() + "duxo_api_output_XXXXXX";
    const std::string directory = mkdtemp(pattern.data());
    const std::string existing = directory + "/plan.dwg";
    const std::string dxf(DXF_LINE);
    struct Case {
        const char* name;
        duxo::Source input;
        int status;
    };
    // The 40-byte cut falls just after the layer value "0" of the LINE, so its coordinates, ENDSEC
    // and EOF are all missing.
    const Case cases[] = {
        {"missing input", duxo::Source::file(directory + "/missing.dxf"), 1},
        {"DXF that stops midway", duxo::Source::memory(std::string_view(dxf).substr(0, 40)), 1},
        {"complete DXF", duxo::Source::memory(dxf), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening with "wb" truncates, so each case starts from exactly the OLD text whatever the
        // one before it left.
        std::FILE* f = std::fopen(existing.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(OLD, f);
        std::fclose(f);
        duxo::Request request;
        request.direction = duxo::Direction::DxfToDrawing;
        request.input = c.input;
        request.output = duxo::Target::file(existing);
        request.capture_transcript = true;
        duxo::Result result = duxo::convert(request);
        EXPECT_EQ(result.status, c.status) << result.transcript;
        EXPECT_EQ(names_in(directory), std::set<std::string>{"plan.dwg"});
        std::string now = file_bytes(existing);
        if (c.status == 0) {
            EXPECT_NE(now, OLD);
            EXPECT_GT(now.size(), 100u);
        } else {
            EXPECT_EQ(now, OLD);
        }
    }
    std::remove(existing.c_str());
    ::rmdir(directory.c_str());
}

}  // namespace
