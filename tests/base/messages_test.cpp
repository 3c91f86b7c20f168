/*
 * Checks what a conversion run prints and how it ends. Each test starts and finishes with
 * reset_for_test and reads the printed text through a ConsoleCapture. Ending the run arrives here
 * as a RunExit exception carrying the status, so a test can catch it and then look at the files
 * and the console.
 */
#include "base/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "base/platform.h"
#include "api/conversion.h"
#include "model/records.h"
#include "support/test_support.h"

namespace {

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

// The process id in the name keeps test programs running side by side from sharing files.
std::string scratch_path(const char* name) {
    return ::testing::TempDir() + "duxo_console_test_" + std::to_string(::getpid()) + "_" + name;
}

TEST_F(ConsoleTest, AbortClosesTheRegisteredFilesKeepsWhatWasWrittenAndEndsWithStatus1) {
    const std::string dxf_path = scratch_path("abort.dxf");
    const std::string drawing_path = scratch_path("abort.dwg");
    OpenFiles files;
    files.output_stream = platform_open_text_output(dxf_path.c_str());
    files.input_handle = platform_file_open(drawing_path.c_str(), FILE_WRITE_BINARY_CREATE);
    ASSERT_NE(files.output_stream, nullptr);
    ASSERT_GT(files.input_handle, 0);
    std::fputs("  0\nSECTION\n", files.output_stream);  // still in the stream's buffer
    ASSERT_EQ(platform_file_write(files.input_handle, "ab", 2), 2);
    // The action keeps only a pointer to the local files object, so files must still be alive when
    // abort_conversion runs the action.
    set_abort_action([](void* context) { static_cast<OpenFiles*>(context)->close_all(); }, &files);

    ConsoleCapture console;
    try {
        abort_conversion("this message is not printed");
        // Reached only if the call returns, since RunExit skips it.
        FAIL() << "abort_conversion returned";
    } catch (const RunExit& exit) {
        EXPECT_EQ(exit.status, 1);
    }
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(files.output_stream, nullptr);
    EXPECT_EQ(files.input_handle, 0);
    // The text was still buffered when the run was aborted, so it is found here only if the stream
    // was flushed, as closing it does.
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
    spare_hook("");
    // The last, empty line comes from the hook given an empty text, which still prints its line
    // feed.
    EXPECT_EQ(console.text(), "!!!! one\n>>>> two\n>>>> File version number is 300.\n\n");
}

TEST_F(ConsoleTest, FormattedMessagesNeverRunPastTheBuffer) {
    std::string long_name(400, 'n');
    const char* text = format_message("!!!! %s", long_name.c_str());
    EXPECT_EQ(text, message_buffer);
    // The full text would have 5 + 400 = 405 characters. It is cut so that the terminating null
    // still fits.
    EXPECT_EQ(std::string(text).size(), static_cast<std::size_t>(MESSAGE_BUFFER_SIZE - 1));
}

}  // namespace
