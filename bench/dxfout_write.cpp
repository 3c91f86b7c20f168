// Writes DXF files from generated drawings of 100,000 and 1,000,000 items and reports the
// speed in items per second and megabytes per second, for both flavours.
//
// Usage: bench_dxfout_write [item count ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "base/messages.h"
#include "base/pool.h"
#include "api/conversion.h"
#include "base/streams.h"
#include "dxfout/groups.h"

namespace {

void run(long item_count, float version) {
    begin_conversion_state(std::int64_t{1} << 40);
    std::FILE* quiet = std::tmpfile();
    set_console_stream(quiet);
    bench::build_drawing(item_count);

    std::FILE* file = std::tmpfile();
    auto start = std::chrono::steady_clock::now();
    StreamSink sink(file);
    write_dxf(sink, DxfOutOptions{version});
    std::fflush(file);
    auto stop = std::chrono::steady_clock::now();
    long bytes = std::ftell(file);
    std::fclose(file);
    set_console_stream(nullptr);
    std::fclose(quiet);

    double seconds = std::chrono::duration<double>(stop - start).count();
    std::printf("%9ld items, flavour %.1f: %8.3f s, %12.0f items/s, %8.1f MB/s (%ld bytes)\n", item_count,
                static_cast<double>(version), seconds, static_cast<double>(item_count) / seconds,
                static_cast<double>(bytes) / seconds / 1e6, bytes);
    end_conversion_state();
}

}  // namespace

int main(int argc, char** argv) {
    for (long count : bench::counts_of(argc, argv)) {
        run(count, 2.1f);
        run(count, 2.5f);
    }
    return 0;
}
