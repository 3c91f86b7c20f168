#include "support/test_support.h"

#include <cstdio>

#include "base/console.h"
#include "base/pool.h"
#include "cli/run.h"

void reset_for_test(std::int64_t pool_budget) {
    reset_program_state();
    install_message_hooks();
    set_console_stream(nullptr);
    std::FILE* sink = std::tmpfile();
    set_console_stream(sink);
    pool_init_with_budget(pool_budget);
    set_console_stream(nullptr);
    std::fclose(sink);
}

ConsoleCapture::ConsoleCapture() : stream_(std::tmpfile()) { set_console_stream(stream_); }

ConsoleCapture::~ConsoleCapture() {
    set_console_stream(nullptr);
    std::fclose(stream_);
}

std::string contents_of(std::FILE* stream) {
    std::fflush(stream);
    long end = std::ftell(stream);
    std::string out(static_cast<std::size_t>(end > 0 ? end : 0), '\0');
    std::rewind(stream);
    out.resize(std::fread(out.data(), 1, out.size(), stream));
    std::fseek(stream, 0, SEEK_END);
    return out;
}

std::string ConsoleCapture::text() { return contents_of(stream_); }
