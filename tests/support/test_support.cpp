#include "support/test_support.h"

#include <cstdio>

#include "driver/console.h"
#include "driver/pool.h"
#include "driver/run.h"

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

std::string ConsoleCapture::text() {
    std::fflush(stream_);
    long end = std::ftell(stream_);
    std::string out(static_cast<std::size_t>(end), '\0');
    std::rewind(stream_);
    std::size_t got = std::fread(out.data(), 1, out.size(), stream_);
    out.resize(got);
    std::fseek(stream_, 0, SEEK_END);
    return out;
}
