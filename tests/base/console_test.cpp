/*
 * Tests the console hooks, the ending of a conversion through RunExit, the message buffer, the
 * date stamp and the file name helpers. The ending and the hooks work on process-wide state such
 * as run_state, so the fixture resets it around each of its tests. ConsoleCapture collects what
 * the hooks print, while the files are read back from disk. The file name cases need no such state
 * and run from a table.
 */
#include "base/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "base/platform.h"
#include "cli/run.h"
#include "model/records.h"
#include "support/test_support.h"

namespace {

// The reset runs on both sides, so a test neither inherits open files or hooks from an earlier one
// nor passes its own on, even when an assertion ends it early.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { reset_for_test(); }
    void TearDown() override { reset_for_test(); }
};

std::string file_contents(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
        std::fclose(f);
    }
    return text;
}

// The process id in the name keeps test processes running at the same time from writing to each
// other's files.
std::string scratch_path(const char* name) {
    return ::testing::TempDir() + "duxo_console_test_" + std::to_string(::getpid()) + "_" + name;
}

TEST_F(ConsoleTest, AbortClosesBothFilesKeepsWhatWasWrittenAndEndsWithStatus1) {
    const std::string dxf_path = scratch_path("abort.dxf");
    const std::string drawing_path = scratch_path("abort.dwg");
    run_state.dxf_stream = platform_open_text_output(dxf_path.c_str());
    run_state.drawing_fd = platform_file_open(drawing_path.c_str(), FILE_WRITE_BINARY_CREATE);
    ASSERT_NE(run_state.dxf_stream, nullptr);
    // Zero stands for no open drawing file, as the check after the abort shows, so a usable
    // descriptor has to be above it.
    ASSERT_GT(run_state.drawing_fd, 0);
    std::fputs("  0\nSECTION\n", run_state.dxf_stream);  // still in the stream's buffer
    ASSERT_EQ(platform_file_write(run_state.drawing_fd, "ab", 2), 2);

    ConsoleCapture console;
    // The ending arrives as a thrown RunExit; if the call came back instead, FAIL would leave the
    // test at once.
    try {
        abort_conversion("this message is not printed");
        FAIL() << "abort_conversion returned";
    } catch (const RunExit& exit) {
        EXPECT_EQ(exit.status, 1);
    }
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(run_state.dxf_stream, nullptr);
    EXPECT_EQ(run_state.drawing_fd, 0);
    // The text was still buffered when the abort came, so it is in the file only if the stream was
    // flushed and closed, not just dropped.
    EXPECT_EQ(file_contents(dxf_path), "  0\nSECTION\n");
    EXPECT_EQ(file_contents(drawing_path), "ab");
    std::remove(dxf_path.c_str());
    std::remove(drawing_path.c_str());
}

TEST_F(ConsoleTest, InstalledFatalHookPrintsNothingAndEndsWithStatus1) {
    ConsoleCapture console;
    try {
        fatal_hook("!!!! Memory cannot be recovered.");
        FAIL() << "fatal_hook returned";
    } catch (const RunExit& exit) {
        EXPECT_EQ(exit.status, 1);
    }
    EXPECT_EQ(console.text(), "");
}

TEST_F(ConsoleTest, MessageHooksPrintTheTextAndALineFeed) {
    ConsoleCapture console;
    error_hook("!!!! one");
    notice_hook(">>>> two");
    status_hook(format_message(">>>> File version number is %d.", 300));
    // An empty text still gets its line feed, which is the second of the two at the end of the
    // expected output.
    spare_hook("");
    EXPECT_EQ(console.text(), "!!!! one\n>>>> two\n>>>> File version number is 300.\n\n");
}

TEST_F(ConsoleTest, FormattedMessagesNeverRunPastTheBuffer) {
    std::string long_name(400, 'n');
    const char* text = format_message("!!!! %s", long_name.c_str());
    // The result is the shared message_buffer itself, so a message must be used before the next
    // one is formatted. The 400-character name is cut to leave one byte for the terminating zero.
    EXPECT_EQ(text, message_buffer);
    EXPECT_EQ(std::string(text).size(), static_cast<std::size_t>(MESSAGE_BUFFER_SIZE - 1));
}

TEST_F(ConsoleTest, DateStampHasTheClocksDateAndTimeAndZeroSeconds) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::time_t before = std::time(nullptr);
        DrawingDate date{};
        // A value no clock gives, so the zero expected below must have been written by the stamp.
        date.second = 77;
        stamp_date_time(date);
        std::time_t after = std::time(nullptr);
        std::tm local{};
        localtime_r(&before, &local);
        // Comparing whole minutes catches the turn: readings of 119 and 120 seconds give 1 and 2,
        // and the attempt is repeated.
        if (before / 60 != after / 60) continue;  // the minute turned over while stamping
        EXPECT_EQ(date.year, local.tm_year + 1900);
        EXPECT_EQ(date.month, local.tm_mon + 1);
        EXPECT_EQ(date.day, local.tm_mday);
        EXPECT_EQ(date.hour, local.tm_hour);
        EXPECT_EQ(date.minute, local.tm_min);
        EXPECT_EQ(date.second, 0);
        return;
    }
    FAIL() << "the clock kept turning over a minute";
}

// Name, the name with ".dwg" added when due, the base name, the name without its directory.
struct NameCase {
    const char* name;
    const char* extended;
    const char* base;
    const char* stripped;
};

// A dot in a directory name is no extension, so "sub.d/plan" gets ".dwg", while a trailing dot or
// a leading one, as in ".hidden", counts as one. Both slashes separate directories, even mixed in
// one path.
const NameCase NAME_CASES[] = {
    {"plan", "plan.dwg", "plan", "plan"},
    {"plan.old", "plan.old", "plan", "plan.old"},
    {"plan.", "plan.", "plan", "plan."},
    {"plan.a.b", "plan.a.b", "plan", "plan.a.b"},
    {"../plan", "../plan.dwg", "../plan", "plan"},
    {"..\\plan", "..\\plan.dwg", "..\\plan", "plan"},
    {"sub.d/plan", "sub.d/plan.dwg", "sub.d/plan", "plan"},
    {"C:\\DRAW\\PLAN.DWG", "C:\\DRAW\\PLAN.DWG", "C:\\DRAW\\PLAN", "PLAN.DWG"},
    {"a/b\\c.x/d", "a/b\\c.x/d.dwg", "a/b\\c.x/d", "d"},
    {"/abs/.hidden", "/abs/.hidden", "/abs/", ".hidden"},
};

TEST(FileNames, ExtensionBaseNameAndDirectoryLookAtTheLastComponentOnly) {
    for (const NameCase& c : NAME_CASES) {
        // add_default_extension and strip_directory change their argument, so each works on its
        // own copy of the name.
        std::string extended = c.name;
        add_default_extension(extended, ".dwg");
        EXPECT_EQ(extended, c.extended) << c.name;
        EXPECT_EQ(copy_base_name(c.name), c.base) << c.name;
        std::string stripped = c.name;
        strip_directory(stripped);
        EXPECT_EQ(stripped, c.stripped) << c.name;
    }
}

}  // namespace
