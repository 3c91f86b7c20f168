/*
 * Runs one conversion request from start to end. run_conversion_request builds a Conversion, which
 * resets the layers and installs its console writer and abort hooks. Then the pool and drawing
 * defaults are set, the optional setup runs, settle picks the direction's row, open builds the
 * source and sink, and the row's convert does the work before finish keeps or drops the output
 * file. The hooks are plain functions that get the Conversion back as their context. An abort
 * through them unwinds as RunExit, whose status becomes the result's.
 */
#include "api/conversion.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "api/directions.h"
#include "base/messages.h"
#include "base/platform.h"
#include "base/pool.h"
#include "drawfile/framing.h"
#include "dxfin/sections.h"
#include "dxfout/groups.h"
#include "model/items.h"
#include "model/records.h"
#include "model/transform.h"

namespace {

bool is_text(FileFormat format) { return format == FileFormat::Dxf; }

// Reports the share of the input read so far to the request's progress callback.
class ProgressSource final : public InputSource {
public:
    // The total is asked of the member inner_, since the parameter is null once moved from; this
    // needs inner_ to stay declared before total_.
    ProgressSource(std::unique_ptr<InputSource> inner, const std::function<void(double)>& progress)
        : inner_(std::move(inner)), progress_(progress), total_(inner_->remaining()) {}
    long read(void* buffer, std::size_t count) override {
        long got = inner_->read(buffer, count);
        if (got > 0) done_ += got;
        // An input whose size is reported as 0 or less gives no progress calls. Otherwise 25 bytes
        // of 100 report 0.25, and the share is capped at 1 should more arrive than was announced.
        if (total_ > 0) progress_(done_ >= total_ ? 1.0 : static_cast<double>(done_) / static_cast<double>(total_));
        return got;
    }
    long remaining() override { return inner_->remaining(); }

private:
    std::unique_ptr<InputSource> inner_;
    // Refers to the caller's function without copying it, so that function must outlive this
    // source.
    const std::function<void(double)>& progress_;
    long total_;
    long done_ = 0;
};

// Every layer's state, fresh: the order is the layers' order, bottom first.
void begin_layers() {
    messages_begin_conversion();
    pool_reset();
    model_begin_conversion();
    drawfile_begin_conversion();
    dxfin_begin_conversion();
    dxfout_begin_conversion();
}

// The start every conversion shares: the pool's budget and memory line, the drawing's defaults.
void start_drawing(std::int64_t budget) {
    if (budget > 0) {
        pool_init_with_budget(budget);
    } else {
        pool_init();
    }
    drawing_set_defaults();
    transform_stack_reset();
    stamp_date_time(drawing.header.created);
}

}  // namespace

// Clearing each field makes a second call do nothing, which matters because the destructor calls
// this again after an abort has already closed the files.
void OpenFiles::close_all() {
    if (input_handle != 0) platform_file_close(input_handle);
    if (output_handle != 0) platform_file_close(output_handle);
    if (input_stream != nullptr) platform_stream_close(input_stream);
    if (output_stream != nullptr) platform_stream_close(output_stream);
    input_handle = 0;
    output_handle = 0;
    input_stream = nullptr;
    output_stream = nullptr;
}

// The hooks and the console writer keep this object's address, so it must not move while they are
// installed.
Conversion::Conversion(const duxo::Request& request, duxo::Result& result) : request_(request), result_(result) {
    begin_layers();
    set_abort_action(abort_action, this);
    fatal_hook = MessageHook(abort_hook, this);
    memory_recovery_hook = RecoveryHook(recovery_hook, this);
    // Console lines go to the request's callback and transcript, or nowhere when it asks for neither.
    set_console_writer(write_console, this);
}

// The source and sink go before the files they were built on are closed.
Conversion::~Conversion() {
    input_.reset();
    output_.reset();
    files_.close_all();
    begin_layers();  // releases what the conversion held
}

void Conversion::write_console(void* context, const char* text, std::size_t length) {
    auto* self = static_cast<Conversion*>(context);
    if (self->request_.capture_transcript) self->result_.transcript.append(text, length);
    if (self->request_.console) self->request_.console(std::string_view(text, length));
}

// Closes the files but leaves a partly written output to be abandoned by run_conversion_request.
void Conversion::abort_action(void* context) {
    auto* self = static_cast<Conversion*>(context);
    self->input_.reset();
    self->output_.reset();
    self->files_.close_all();
}

// Files are closed first, then the exception carries status 1 up to run_conversion_request.
void Conversion::abort_hook(void* context, const char*) {
    abort_action(context);
    throw RunExit{1};
}

// Never returns a value, as abort_hook throws; exhausted memory ends the run.
int Conversion::recovery_hook(void* context, std::uint16_t) { abort_hook(context, nullptr); }

// Runs after the setup callback, which is handed the request and files, and before open, which
// needs row_. The row is null for an unknown direction, and the caller checks that.
void Conversion::settle() {
    row_ = find_direction(static_cast<char>(request_.direction));
    dxf_in_.report = request_.report_entity_failures;
    dxf_in_.extended = request_.extended_dxf;
    dxf_out_.version = static_cast<float>(request_.dxf_version);
}

void Conversion::open() {
    const duxo::Source& in = request_.input;
    const duxo::Target& out = request_.output;
    // Memory counts as open already, and so does a stream or handle that is set before this call;
    // such a side is not opened again.
    bool input_open = in.in_memory || files_.input_stream != nullptr || files_.input_handle != 0;
    bool output_open = out.in_memory || files_.output_stream != nullptr || files_.output_handle != 0;
    const char* failed = nullptr;
    auto open_input = [&] {
        if (input_open) return;
        if (is_text(row_->input_format)) {
            files_.input_stream = files_.input_standard ? platform_open_standard_text_input()
                                                        : platform_open_text_input(in.path.c_str());
            input_open = files_.input_stream != nullptr;
        } else {
            int handle = files_.input_standard ? platform_file_from_standard_input()
                                               : platform_file_open(in.path.c_str(), FILE_READ_BINARY);
            // OpenFiles marks "no handle" with 0, so a failed open's -1 is turned into 0.
            files_.input_handle = handle == -1 ? 0 : handle;
            input_open = files_.input_handle != 0;
        }
        if (!input_open && failed == nullptr) failed = in.path.c_str();
    };
    auto open_output = [&] {
        if (output_open) return;
        // An output that is the input file itself is not opened: truncating it would destroy the
        // input before it is read.
        const bool standard = files_.output_standard;
        // Only two named files are compared. A match skips the open and ends in the ordinary
        // "Cannot open" message with the output's name.
        bool same = !in.in_memory && !files_.input_standard && !standard &&
                    platform_same_file(out.path.c_str(), in.path.c_str());
        if (is_text(row_->output_format)) {
            files_.output_stream = same       ? nullptr
                                   : standard ? platform_open_standard_text_output()
                                              : platform_open_text_output(files_.output, out.path.c_str());
            output_open = files_.output_stream != nullptr;
        } else {
            int handle = same       ? -1
                         : standard ? platform_file_from_standard_output()
                                    : platform_file_open_output(files_.output, out.path.c_str());
            files_.output_handle = handle == -1 ? 0 : handle;
            output_open = files_.output_handle != 0;
        }
        if (!output_open && failed == nullptr) failed = out.path.c_str();
    };
    // Both opens are attempted, the text file first.
    if (is_text(row_->output_format) && !is_text(row_->input_format)) {
        // The order decides which name is reported when both opens fail, because only the first
        // failure is kept.
        open_output();
        open_input();
    } else {
        open_input();
        open_output();
    }
    if (failed != nullptr) {
        console_printf("!!!! Cannot open %s", failed);
        abort_conversion();
    }

    std::unique_ptr<InputSource> source;
    if (in.in_memory) {
        source = std::make_unique<MemorySource>(in.bytes);
    } else if (files_.input_stream != nullptr) {
        source = std::make_unique<StreamSource>(files_.input_stream);
    } else {
        source = std::make_unique<HandleSource>(files_.input_handle);
    }
    // Wrapped only when a callback is set, so ProgressSource can call it unchecked.
    if (request_.progress) source = std::make_unique<ProgressSource>(std::move(source), request_.progress);
    input_ = std::move(source);
    if (out.in_memory) {
        // Writes straight into the result, so bytes written before a failure stay there.
        output_ = std::make_unique<StringSink>(result_.output);
    } else if (files_.output_stream != nullptr) {
        output_ = std::make_unique<StreamSink>(files_.output_stream);
    } else {
        output_ = std::make_unique<HandleSink>(files_.output_handle);
    }
}

void Conversion::close_input() {
    input_.reset();
    if (files_.input_handle != 0) platform_file_close(files_.input_handle);
    if (files_.input_stream != nullptr) platform_stream_close(files_.input_stream);
    files_.input_handle = 0;
    files_.input_stream = nullptr;
}

bool Conversion::close_output() {
    // The sink must be asked before it is destroyed on the next line.
    bool written = output_ == nullptr || !output_->failed();
    output_.reset();
    if (files_.output_handle != 0) {
        // The close stands left of the && so that it runs even after a failed write; the other way
        // round, a false value would skip it and leave the handle open.
        written = platform_file_close(files_.output_handle) == 0 && written;
        files_.output_handle = 0;
    }
    if (files_.output_stream != nullptr) {
        // A write that failed on the way (a full disk) is reported by the close.
        written = platform_stream_close(files_.output_stream) == 0 && written;
        files_.output_stream = nullptr;
    }
    return written;
}

int Conversion::report_write_failure() {
    // The reason comes from errno, so call this directly after the failure. Its 255 can be
    // returned as the run's status.
    console_printf("!!!! Cannot write %s: %s\n", output_name().c_str(), std::strerror(errno));
    return 255;
}

std::string Conversion::output_name() const {
    if (request_.output.in_memory) return "memory";
    return files_.output_standard ? "standard output" : request_.output.path;
}

// Without an open files_.output the status passes through unchanged. Otherwise a nonzero status
// drops the file, and 0 becomes 255 if the commit fails.
int Conversion::finish(int status) {
    if (!files_.output.is_open()) return status;
    if (status != 0) {
        files_.output.abandon();
        return status;
    }
    // A rename that fails is a write failure.
    return files_.output.commit() ? 0 : report_write_failure();
}

duxo::Result run_conversion_request(const duxo::Request& request, std::FILE* console, const ConversionSetup& setup) {
    duxo::Result result;
    // Declared after result, which it writes into, so it is destroyed first.
    Conversion conversion(request, result);
    if (console != nullptr) {
        set_console_writer(nullptr, nullptr);
        set_console_stream(console);
    }
    try {
        // Two levels are needed: a RunExit thrown inside the bad_alloc handler can be caught only
        // by an enclosing try.
        try {
            start_drawing(request.memory_budget);
            if (setup) setup(conversion.request(), conversion.files());
            conversion.settle();
            if (conversion.row() == nullptr) {
                console_printf("!!!! No conversion in direction '%c'.\n", static_cast<char>(request.direction));
                abort_conversion();
            }
            conversion.open();
            result.status = conversion.finish(conversion.row()->convert(conversion));
        } catch (const std::bad_alloc&) {
            // Memory taken outside the pool ran out: the same end as an exhausted pool.
            error_hook("!!!! Out of memory.");
            abort_conversion();
        }
    } catch (const RunExit& exit) {
        if (conversion.files().output.is_open()) conversion.files().output.abandon();
        result.status = exit.status;
    }
    // Done while the conversion still exists, since the console writer uses it as context.
    console_flush();
    return result;
}

// A temporary file takes what pool_init_with_budget prints. The console is detached from it before
// it is closed, so no later line goes to a closed stream.
void begin_conversion_state(std::int64_t pool_budget) {
    begin_layers();
    std::FILE* quiet = std::tmpfile();
    set_console_stream(quiet);
    pool_init_with_budget(pool_budget);
    set_console_stream(nullptr);
    if (quiet != nullptr) std::fclose(quiet);
}

void end_conversion_state() { begin_layers(); }
