/*
 * Carries bytes between the readers and writers and a string, a C stream or a platform handle. The
 * stream and handle sinks pass each outcome through record, so one failed write marks the sink for
 * good. Sources may deliver fewer bytes than asked for.
 */
#include "base/streams.h"

#include <cstring>

#include "base/platform.h"

bool StringSink::write(const void* data, std::size_t size) {
    out_.append(static_cast<const char*>(data), size);
    return true;
}

bool StreamSink::write(const void* data, std::size_t size) {
    // The platform keeps the reason of the first failed write for the stream's close.
    platform_stream_write(stream_, data, size);
    // A stream's error flag stays set until cleared, so writes after a failed one report false
    // too.
    return record(std::ferror(stream_) == 0);
}

bool HandleSink::write(const void* data, std::size_t size) {
    return record(platform_file_write(handle_, data, size) == static_cast<long>(size));
}

long MemorySource::read(void* buffer, std::size_t count) {
    // With 10 bytes, at_ 8 and count 4, left and part are 2; the next call returns 0.
    std::size_t left = bytes_.size() - at_;
    std::size_t part = count < left ? count : left;
    if (part > 0) std::memcpy(buffer, bytes_.data() + at_, part);
    at_ += part;
    return static_cast<long>(part);
}

long StreamSource::read(void* buffer, std::size_t count) {
    std::size_t got = std::fread(buffer, 1, count, stream_);
    // fread gives 0 at the end and on an error alike; only the flag tells them apart.
    if (got == 0 && std::ferror(stream_)) return -1;
    return static_cast<long>(got);
}

long StreamSource::remaining() {
    long here = std::ftell(stream_);
    if (here < 0 || std::fseek(stream_, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(stream_);
    std::fseek(stream_, here, SEEK_SET);
    return end < here ? -1 : end - here;
}

long HandleSource::read(void* buffer, std::size_t count) { return platform_file_read(handle_, buffer, count); }

long HandleSource::remaining() {
    long here = platform_file_seek(handle_, 0, 1);
    if (here < 0) return -1;
    long end = platform_file_seek(handle_, 0, 2);
    platform_file_seek(handle_, here, 0);
    return end < here ? -1 : end - here;
}
