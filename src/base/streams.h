// Where a reader's bytes come from and a writer's bytes go: a file, bytes in memory, or nothing.
// Readers and writers of every format work over these, so that a conversion reads and writes
// files and memory alike.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// A writer's destination. write returns false when the bytes could not all be written; the
// failure is also remembered (failed), so that a damaged output is never reported as written.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual bool write(const void* data, std::size_t size) = 0;
    // True when the bytes are dropped unread: a writer may skip formatting them.
    virtual bool discards() const { return false; }
    bool failed() const { return failed_; }

protected:
    bool record(bool written) {
        if (!written) failed_ = true;
        return written;
    }

private:
    bool failed_ = false;
};

// Drops everything (a dry run).
class NullSink final : public OutputSink {
public:
    bool write(const void*, std::size_t) override { return true; }
    bool discards() const override { return true; }
};

// Appends to a string.
class StringSink final : public OutputSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    bool write(const void* data, std::size_t size) override;

private:
    std::string& out_;
};

// A buffered stream; its own error flag records a failure as well.
class StreamSink final : public OutputSink {
public:
    explicit StreamSink(std::FILE* stream) : stream_(stream) {}
    bool write(const void* data, std::size_t size) override;

private:
    std::FILE* stream_;
};

// A file handle of the platform layer.
class HandleSink final : public OutputSink {
public:
    explicit HandleSink(int handle) : handle_(handle) {}
    bool write(const void* data, std::size_t size) override;

private:
    int handle_;
};

// A reader's origin, read strictly forward.
class InputSource {
public:
    virtual ~InputSource() = default;
    // Up to count bytes into buffer: the number read, 0 at the end, -1 on an error.
    virtual long read(void* buffer, std::size_t count) = 0;
    // The bytes left to read, or -1 when that cannot be told.
    virtual long remaining() = 0;
};

class MemorySource final : public InputSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    long read(void* buffer, std::size_t count) override;
    long remaining() override { return static_cast<long>(bytes_.size() - at_); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

class StreamSource final : public InputSource {
public:
    explicit StreamSource(std::FILE* stream) : stream_(stream) {}
    long read(void* buffer, std::size_t count) override;
    long remaining() override;

private:
    std::FILE* stream_;
};

class HandleSource final : public InputSource {
public:
    explicit HandleSource(int handle) : handle_(handle) {}
    long read(void* buffer, std::size_t count) override;
    long remaining() override;

private:
    int handle_;
};
