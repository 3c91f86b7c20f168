// An output that replaces its destination only when it is complete. It is written under a
// temporary name in the destination's directory (so that the final rename is atomic) and moved
// over the destination by commit; abandon, or a program ended by SIGINT, SIGTERM, SIGHUP,
// SIGQUIT or SIGXFSZ, removes the temporary and leaves the destination as it was.
// A destination that exists and is not a regular file (a device such as /dev/null, a FIFO, a
// terminal) is opened and written directly.
#pragma once

#include <string>

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    // Abandons an output that was neither committed nor abandoned.
    ~OutputFile();

    // Opens the output for writing. Returns a descriptor the caller owns and closes before
    // commit, or -1 with errno set: the destination's directory does not exist or cannot be
    // written, or the destination exists and may not be written. An existing destination is not
    // touched. The temporary gets the permissions of a newly created file under the umask.
    int open(const std::string& destination);

    bool is_open() const { return open_; }
    // True when the destination is written in place (not a regular file).
    bool writes_directly() const { return open_ && temporary_.empty(); }
    const std::string& temporary_path() const { return temporary_; }

    // Moves the temporary over the destination. False with errno set when that fails; the
    // temporary is removed then.
    bool commit();
    // Removes the temporary; the destination stays as it was.
    void abandon();

private:
    void release_slot();

    bool open_ = false;
    std::string target_;     // the name the temporary is renamed to (a symbolic link's target)
    std::string temporary_;  // empty when the destination is written directly
    int slot_ = -1;          // the temporary's entry among those a signal removes
};

// Removes every temporary still open in the process. Only async-signal-safe calls: the handler
// of an ending signal runs it.
void output_file_remove_temporaries() noexcept;
