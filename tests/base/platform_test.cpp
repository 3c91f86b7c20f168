/*
 * Tests the file layer on real paths: which opens are refused, how a failed write is still
 * reported at the close, when two paths count as one file, and how closed standard streams are
 * filled again. Binary files go through integer handles and text files through stdio streams, and
 * both report failure with -1 or null. The test that closes descriptors runs in a child process.
 */
#include "base/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process id keeps simultaneous runs from using the same names.
std::string scratch_path(const char* name) {
    return ::testing::TempDir() + "duxo_platform_test_" + std::to_string(::getpid()) + "_" + name;
}

std::string write_file(const char* name, const std::string& bytes) {
    std::string path = scratch_path(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

TEST(Files, MissingFilesAndDirectoriesDoNotOpen) {
    std::string directory = scratch_path("dir.dxf");
    ASSERT_EQ(::mkdir(directory.c_str(), 0777), 0);
    std::string missing = scratch_path("missing.dwg");
    EXPECT_EQ(platform_open_text_input(directory.c_str()), nullptr);
    EXPECT_EQ(platform_open_text_input(missing.c_str()), nullptr);
    EXPECT_EQ(platform_open_text_output(directory.c_str()), nullptr);
    EXPECT_EQ(platform_file_open(directory.c_str(), FILE_READ_BINARY), -1);
    EXPECT_EQ(platform_file_open(directory.c_str(), FILE_WRITE_BINARY_CREATE), -1);
    EXPECT_EQ(platform_file_open(missing.c_str(), FILE_READ_BINARY), -1);
    ::rmdir(directory.c_str());
}

TEST(Files, AFailedWriteMakesTheCloseFailWithItsReason) {
    // On Linux, writing to /dev/full fails with ENOSPC although opening it succeeds.
    int handle = platform_file_open("/dev/full", FILE_WRITE_BINARY_CREATE);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(platform_file_write(handle, "data", 4), -1);
    // Cleared after the failed write, so the reason must be supplied by the close itself.
    errno = 0;
    EXPECT_EQ(platform_file_close(handle), -1);
    EXPECT_EQ(errno, ENOSPC);

    // A DXF output: the buffered bytes fail only when the stream is flushed at its close, a
    // write larger than the buffer fails at once; either way the close reports the reason.
    for (std::size_t size : {std::size_t{16}, std::size_t{1} << 20}) {
        std::FILE* stream = platform_open_text_output("/dev/full");
        ASSERT_NE(stream, nullptr);
        std::string bytes(size, 'x');
        // The result is not checked here: the 16 bytes may only reach the buffer, while the 1 MiB
        // write already meets the full device. The close has to tell in both cases.
        platform_stream_write(stream, bytes.data(), bytes.size());
        errno = 0;
        EXPECT_EQ(platform_stream_close(stream), -1) << size;
        EXPECT_EQ(errno, ENOSPC) << size;
    }
    std::string text_path = scratch_path("written.dxf");
    std::FILE* stream = platform_open_text_output(text_path.c_str());
    ASSERT_NE(stream, nullptr);
    platform_stream_write(stream, "0\nEOF\n", 6);
    // The counterpart: without a failed write the close gives 0.
    EXPECT_EQ(platform_stream_close(stream), 0);
    std::remove(text_path.c_str());

    std::string path = scratch_path("written.dwg");
    handle = platform_file_open(path.c_str(), FILE_WRITE_BINARY_CREATE);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(platform_file_write(handle, "data", 4), 4);
    EXPECT_EQ(platform_file_close(handle), 0);
    handle = platform_file_open(path.c_str(), FILE_READ_BINARY);
    char back[8] = {};
    EXPECT_EQ(platform_file_read(handle, back, sizeof back), 4);
    // All four bytes are consumed, so the next read gives 0 for the end of the file, not an error.
    EXPECT_EQ(platform_file_read(handle, back, sizeof back), 0);
    // Seeking returns the new position. Offset 1 from the start of "data" is the first 'a'.
    EXPECT_EQ(platform_file_seek(handle, 1, 0), 1);
    EXPECT_EQ(platform_file_read(handle, back, 1), 1);
    EXPECT_EQ(back[0], 'a');
    EXPECT_EQ(platform_file_close(handle), 0);
    std::remove(path.c_str());
}

TEST(Files, SameFileIsRecognisedUnderAnotherName) {
    std::string path = write_file("same.dwg", "x");
    // It has the same contents as the first file, so comparing bytes would wrongly call them one
    // file.
    std::string other = write_file("other.dwg", "x");
    std::string directory = path.substr(0, path.rfind('/'));
    // Inserting "/./" changes the spelling of the path but not the file it leads to.
    std::string dotted = directory + "/./" + path.substr(path.rfind('/') + 1);
    EXPECT_TRUE(platform_same_file(path.c_str(), dotted.c_str()));
    EXPECT_FALSE(platform_same_file(path.c_str(), other.c_str()));
    EXPECT_FALSE(platform_same_file(path.c_str(), scratch_path("missing").c_str()));
    std::remove(path.c_str());
    std::remove(other.c_str());
}

TEST(StandardStreams, ClosedOnesAreReopenedSoThatNoFileTakesTheirPlace) {
    const std::string drawing = scratch_path("guard.dwg");
    const std::string dxf = scratch_path("guard.dxf");
    // A new file takes the lowest free descriptor, so without the guard the drawing would get 0
    // and the DXF stream 1. The child exits with 0 only if both standard descriptors are open
    // again and both files lie above 2.
    EXPECT_EXIT(
        {
            ::close(0);
            ::close(1);
            platform_guard_standard_streams();
            int handle = platform_file_open(drawing.c_str(), FILE_WRITE_BINARY_CREATE);
            std::FILE* stream = platform_open_text_output(dxf.c_str());
            bool standard_open = fcntl(0, F_GETFD) != -1 && fcntl(1, F_GETFD) != -1;
            std::_Exit(standard_open && handle > 2 && stream != nullptr && fileno(stream) > 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The child created these files and left through _Exit, so the parent removes them.
    std::remove(drawing.c_str());
    std::remove(dxf.c_str());
}

}  // namespace
