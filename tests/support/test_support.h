// Shared helpers of the unit tests: a fresh conversion state and a captured console.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Everything written to the stream so far (flushed first); the stream is left at its end.
std::string contents_of(std::FILE* stream);

// Starts a new conversion state on this thread (every layer fresh, the message hooks installed)
// and gives the pool a budget.
void reset_for_test(std::int64_t pool_budget = std::int64_t{1} << 40);

// Captures everything printed to the console while it lives.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    // Everything printed so far.
    std::string text();

private:
    std::FILE* stream_;
};
