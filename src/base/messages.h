// Console messages, the message hooks, and the abort routine that ends a conversion.
//
// Everything here belongs to the conversion running on the calling thread: the hooks, the
// message buffer, where console text goes and what an abort closes are set up when a conversion
// starts and dropped when it ends, and two threads converting at once never see each other's.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

// A hook: a routine with the context it is called with (the running conversion), or a plain
// routine (a test's stand-in) that needs none.
template <typename Signature>
class Hook;
template <typename Result, typename... Args>
class Hook<Result(Args...)> {
public:
    using Plain = Result (*)(Args...);
    using WithContext = Result (*)(void* context, Args...);

    constexpr Hook() = default;
    template <typename Routine>
        requires std::is_convertible_v<Routine, Plain>
    constexpr Hook(Routine routine) : plain_(static_cast<Plain>(routine)) {}
    constexpr Hook(WithContext routine, void* context) : with_context_(routine), context_(context) {}

    Result operator()(Args... args) const {
        return with_context_ != nullptr ? with_context_(context_, args...) : plain_(args...);
    }

private:
    Plain plain_ = nullptr;
    WithContext with_context_ = nullptr;
    void* context_ = nullptr;
};

// Lower layers report through these hooks; the conversion installs its printer and its abort.
using MessageHook = Hook<void(const char* text)>;
using RecoveryHook = Hook<int(std::uint16_t bytes_wanted)>;

extern thread_local constinit MessageHook error_hook;
extern thread_local constinit MessageHook notice_hook;
extern thread_local constinit MessageHook status_hook;
extern thread_local constinit MessageHook spare_hook;
extern thread_local constinit RecoveryHook memory_recovery_hook;
extern thread_local constinit MessageHook fatal_hook;

// Shared buffer for formatted messages.
constexpr int MESSAGE_BUFFER_SIZE = 134;
extern thread_local constinit char message_buffer[MESSAGE_BUFFER_SIZE];

// Formats into message_buffer and returns it. Output is cut to the buffer, never beyond it.
const char* format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where console text goes: a writer function with its context when one is set, else a stream
// (standard output unless one is given).
using ConsoleWriter = void (*)(void* context, const char* text, std::size_t length);
void set_console_writer(ConsoleWriter writer, void* context);
std::FILE* console_stream();
void set_console_stream(std::FILE* stream);
// Hands buffered console text on (before the program waits for a key).
void console_flush();
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the text and a line feed to the console.
void show_message(const char* text);

// Installs show_message and abort_conversion into the hooks.
void install_message_hooks();

// Thrown to leave a conversion: its entry point catches it and returns the status.
struct RunExit {
    int status;
};

// What an abort closes: the conversion registers its open files here (the drawing file before
// the DXF stream); null registers nothing.
using AbortAction = void (*)(void* context);
void set_abort_action(AbortAction action, void* context);

// Runs the registered abort action, then ends the conversion with status 1. A message is ignored.
[[noreturn]] void abort_conversion(const char* message = nullptr);
// abort_conversion in the shape of the memory recovery hook.
int abort_conversion_for_memory(std::uint16_t bytes_wanted);
// Ends the conversion with the given status without closing anything (Esc at the menu).
[[noreturn]] void exit_run(int status);

// Puts hooks, console target and abort action back to their start (a conversion begins or ends).
void messages_begin_conversion();
