/*
 * Routes the console text and fatal conditions of the conversion running on this thread. Text
 * passes through write_formatted, which hands it to a registered writer or else prints it to a
 * stream. An abort runs the registered action and then throws RunExit, so the stack unwinds to
 * whoever catches it. All state is thread_local, and messages_begin_conversion has to run before a
 * conversion sets its own targets, because it clears them.
 */
#include "base/messages.h"

#include <string>

thread_local constinit MessageHook error_hook = show_message;
thread_local constinit MessageHook notice_hook = show_message;
thread_local constinit MessageHook status_hook = show_message;
thread_local constinit MessageHook spare_hook = show_message;
thread_local constinit RecoveryHook memory_recovery_hook = abort_conversion_for_memory;
thread_local constinit MessageHook fatal_hook = abort_conversion;

thread_local constinit char message_buffer[MESSAGE_BUFFER_SIZE] = {};

namespace {

struct ConsoleTarget {
    std::FILE* stream = nullptr;
    ConsoleWriter writer = nullptr;
    void* writer_context = nullptr;
};

struct AbortTarget {
    AbortAction action = nullptr;
    void* context = nullptr;
};

thread_local constinit ConsoleTarget console_target{};
thread_local constinit AbortTarget abort_target{};

void write_formatted(const char* format, va_list args) {
    if (console_target.writer == nullptr) {
        std::vfprintf(console_stream(), format, args);
        return;
    }
    char small[512];
    va_list again;
    // The first vsnprintf uses up args, so the second pass for a long text needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    if (length < 0) {
        va_end(again);
        return;
    }
    // The length leaves out the terminating zero: 511 characters still fit in small, while 512
    // take the second pass into a string of 513 bytes.
    if (static_cast<std::size_t>(length) < sizeof small) {
        console_target.writer(console_target.writer_context, small, static_cast<std::size_t>(length));
    } else {
        std::string large(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(large.data(), large.size(), format, again);
        console_target.writer(console_target.writer_context, large.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
}

}  // namespace

void set_console_writer(ConsoleWriter writer, void* context) {
    console_target.writer = writer;
    console_target.writer_context = context;
}

std::FILE* console_stream() { return console_target.stream != nullptr ? console_target.stream : stdout; }
void set_console_stream(std::FILE* stream) { console_target.stream = stream; }

void console_flush() {
    // A writer is handed each text at once, so only the stream can hold text back.
    if (console_target.writer == nullptr) std::fflush(console_stream());
}

void console_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_formatted(format, args);
    va_end(args);
}

// Each call overwrites the thread's one buffer, so a returned text holds only until the next call.
const char* format_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message_buffer, sizeof message_buffer, format, args);
    va_end(args);
    return message_buffer;
}

void show_message(const char* text) { console_printf("%s\n", text); }

void install_message_hooks() {
    error_hook = show_message;
    notice_hook = show_message;
    status_hook = show_message;
    spare_hook = show_message;
    memory_recovery_hook = abort_conversion_for_memory;
    fatal_hook = abort_conversion;
}

void set_abort_action(AbortAction action, void* context) {
    abort_target.action = action;
    abort_target.context = context;
}

void abort_conversion(const char*) {
    // A local copy keeps the pair in use unchanged should the action register another one.
    AbortTarget target = abort_target;
    if (target.action != nullptr) target.action(target.context);
    throw RunExit{1};
}

int abort_conversion_for_memory(std::uint16_t) { abort_conversion(); }

void exit_run(int status) { throw RunExit{status}; }

void messages_begin_conversion() {
    install_message_hooks();
    console_target = ConsoleTarget{};
    abort_target = AbortTarget{};
    message_buffer[0] = '\0';
}
