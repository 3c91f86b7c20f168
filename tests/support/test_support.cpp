/*
 * Captures console output in a temporary file that contents_of measures, rereads from the start
 * and leaves ready for appending.
 */
#include "support/test_support.h"

#include <cstdio>

#include "api/conversion.h"
#include "base/messages.h"

void reset_for_test(std::int64_t pool_budget) { begin_conversion_state(pool_budget); }

ConsoleCapture::ConsoleCapture() : stream_(std::tmpfile()) { set_console_stream(stream_); }

ConsoleCapture::~ConsoleCapture() {
    // Detached before closing, so the console does not keep a closed stream.
    set_console_stream(nullptr);
    std::fclose(stream_);
}

std::string contents_of(std::FILE* stream) {
    std::fflush(stream);
    long end = std::ftell(stream);
    // A failed ftell gives -1, which becomes an empty string.
    std::string out(static_cast<std::size_t>(end > 0 ? end : 0), '\0');
    std::rewind(stream);
    out.resize(std::fread(out.data(), 1, out.size(), stream));
    std::fseek(stream, 0, SEEK_END);
    return out;
}

std::string ConsoleCapture::text() { return contents_of(stream_); }
