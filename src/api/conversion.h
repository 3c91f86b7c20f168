// One conversion: the state of every layer is set up fresh for it and dropped after it, its files
// are opened, converted by the row of its direction and closed. duxo::convert and the command line
// both run conversions through here.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "base/output_file.h"
#include "base/streams.h"
#include "duxo/duxo.h"
#include "dxfin/options.h"
#include "dxfout/options.h"

struct DirectionRow;

// The files of a conversion that are open (0 and null: not open). An abort closes the handles
// (the drawing file) before the streams (the DXF file).
struct OpenFiles {
    std::FILE* input_stream = nullptr;
    int input_handle = 0;
    std::FILE* output_stream = nullptr;
    int output_handle = 0;
    // An output file is written under a temporary name and replaces a file of its name only when
    // the conversion succeeds (committed then, abandoned otherwise).
    OutputFile output;
    // The input is standard input, the output standard output (the command line's "-").
    bool input_standard = false;
    bool output_standard = false;

    // Closes every handle and stream (not the output file's temporary: see output).
    void close_all();
};

// Runs inside the conversion once the pool is set up (its memory line printed): the command line
// settles the request there (direction, names, options), and may open the files itself (the
// interactive prompts). It may end the conversion through abort_conversion or exit_run.
using ConversionSetup = std::function<void(duxo::Request& request, OpenFiles& files)>;

class Conversion {
public:
    Conversion(const duxo::Request& request, duxo::Result& result);
    ~Conversion();
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // The direction's row; null when the request names none.
    const DirectionRow* row() const { return row_; }
    // Opens what is not open yet: a file, or bytes in memory. A file that cannot be opened is
    // reported and ends the conversion.
    void open();
    InputSource& input() { return *input_; }
    OutputSink& output() { return *output_; }
    // Closes the input file (once it is read).
    void close_input();
    // Closes the output; false, errno telling why, when it was not written completely.
    bool close_output();
    // "!!!! Cannot write <output>: <reason of errno>" on the console; returns 255.
    int report_write_failure();
    // The output as messages name it.
    std::string output_name() const;
    // Commits the output file after a conversion that returned 0, abandons it otherwise; the
    // conversion's status (255 when the commit fails).
    int finish(int status);

    const DxfInOptions& dxf_in_options() const { return dxf_in_; }
    const DxfOutOptions& dxf_out_options() const { return dxf_out_; }

    duxo::Request& request() { return request_; }
    OpenFiles& files() { return files_; }
    // Takes up the options of the request (after the setup changed it).
    void settle();

private:
    static void write_console(void* context, const char* text, std::size_t length);
    static void abort_action(void* context);
    // The fatal and memory-recovery hooks of the conversion: its files closed, status 1.
    [[noreturn]] static void abort_hook(void* context, const char* message);
    [[noreturn]] static int recovery_hook(void* context, std::uint16_t bytes_wanted);

    duxo::Request request_;
    duxo::Result& result_;
    const DirectionRow* row_ = nullptr;
    OpenFiles files_;
    DxfInOptions dxf_in_;
    DxfOutOptions dxf_out_;
    std::unique_ptr<InputSource> input_;
    std::unique_ptr<OutputSink> output_;
};

// Runs one conversion of the request; console text goes to the request's callback and
// transcript, or to the stream when one is given. setup, when given, runs first (see above).
duxo::Result run_conversion_request(const duxo::Request& request, std::FILE* console = nullptr,
                                    const ConversionSetup& setup = {});

// Sets up every layer for a new conversion on this thread without running one (the unit tests of
// single routines): fresh state, the pool given the budget (its memory line goes nowhere), the
// drawing's records at their defaults. end_conversion_state releases it all.
void begin_conversion_state(std::int64_t pool_budget);
void end_conversion_state();
