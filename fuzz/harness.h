// Runs real conversions in process on the bytes a fuzzer gives, through duxo::convert: each one
// starts from fresh state, its console text is captured, and the abort paths come back here as
// its status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

struct FuzzRun {
    int status = 0;
    std::string transcript;  // everything the run printed, memory figures masked
    std::string output;      // the output file's bytes, clock fields of a drawing file masked
};

// Writes data to the scratch file input_name, then converts it to output_name as the options ask
// (-cA, -cD, -cS, -d, -x, -v<version>), like "duxo <input> <options...> -o<output>",
// and collects its transcript and output. Traps when the status is not 0, 1 or 255, or when the
// run left a file descriptor open.
FuzzRun fuzz_convert(const std::uint8_t* data, std::size_t size, const char* input_name, const char* output_name,
                     std::initializer_list<const char*> options);

// The same run on a file already in the scratch directory (an earlier run's output).
FuzzRun fuzz_convert_file(const char* input_name, const char* output_name, std::initializer_list<const char*> options);

// Runs the conversion a second time, from the input's bytes to memory, and traps unless status,
// transcript and (after success) output are identical: a difference means some state survived
// from one conversion into the next, or memory and files are read or written differently.
void fuzz_check_repeatable(const FuzzRun& first, const char* input_name, const char* output_name,
                           std::initializer_list<const char*> options);

// Prints the message and the run's transcript to standard error, then traps.
[[noreturn]] void fuzz_fail(const char* message, const FuzzRun& run);
