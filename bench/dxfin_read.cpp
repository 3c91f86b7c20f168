// Reads generated DXF files of 100,000 and 1,000,000 entities with read_dxf_sections and
// reports the reading speed, the speed of the tokenizer alone (every group read as a code and a
// word, nothing stored), and beside them the reader of later releases (-x) on the same early
// file. Usage: bench_dxfin_read [entity counts...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "base/messages.h"
#include "base/pool.h"
#include "api/conversion.h"
#include "base/streams.h"
#include "dxfin/extended_reader.h"
#include "dxfin/sections.h"

namespace {

// A DXF file with a small TABLES section, one block, and count entities of the usual kinds.
std::FILE* generate(long count, long& bytes) {
    // The temporary file has no name to clean up and vanishes when closed. The caller owns the
    // returned stream and must close it.
    std::FILE* out = std::tmpfile();
    std::fputs("  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$EXTMIN\n 10\n0.0\n 20\n0.0\n  0\nENDSEC\n", out);
    std::fputs("  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n2\n"
               "  0\nLAYER\n  2\n0\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n"
               "  0\nLAYER\n  2\nWALLS\n 70\n0\n 62\n1\n  6\nDASHED\n  0\nENDTAB\n  0\nENDSEC\n",
               out);
    // DOOR has to exist here because the INSERT entities below name it.
    std::fputs("  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  8\n0\n  2\nDOOR\n 70\n0\n 10\n0.0\n 20\n0.0\n"
               "  0\nLINE\n  8\n0\n 10\n0.0\n 20\n0.0\n 11\n1.0\n 21\n2.0\n  0\nENDBLK\n  8\n0\n  0\nENDSEC\n",
               out);
    std::fputs("  0\nSECTION\n  2\nENTITIES\n", out);
    for (long k = 0; k < count; ++k) {
        double x = static_cast<double>(k % 1000) * 1.25;
        double y = static_cast<double>(k / 1000) * 0.75;
        // Eight entities make one round: three lines, then a circle, an arc, a text, an insert and
        // a polyline. The polyline brings two VERTEX records and a SEQEND, so 8 entities are 11
        // records in the file.
        switch (k % 8) {
        case 0:
        case 1:
        case 2:
            std::fprintf(out, "  0\nLINE\n  8\nWALLS\n 62\n3\n 10\n%.6f\n 20\n%.6f\n 11\n%.6f\n 21\n%.6f\n", x, y, x + 10.5,
                         y + 3.25);
            break;
        case 3:
            std::fprintf(out, "  0\nCIRCLE\n  8\n0\n 10\n%.6f\n 20\n%.6f\n 40\n%.6f\n", x, y, 2.5);
            break;
        case 4:
            std::fprintf(out, "  0\nARC\n  8\n0\n 10\n%.6f\n 20\n%.6f\n 40\n1.5\n 50\n30.0\n 51\n120.0\n", x, y);
            break;
        case 5:
            std::fprintf(out, "  0\nTEXT\n  8\n0\n 10\n%.6f\n 20\n%.6f\n 40\n2.5\n  1\nRoom %ld\n  7\nSTANDARD\n", x, y, k);
            break;
        case 6:
            std::fprintf(out, "  0\nINSERT\n  8\n0\n  2\nDOOR\n 10\n%.6f\n 20\n%.6f\n 50\n90.0\n", x, y);
            break;
        default:
            // Flag 1 closes the polyline. The bulge sits on the second vertex, so the way out is
            // straight and the way back to the first vertex is curved.
            std::fprintf(out,
                         "  0\nPOLYLINE\n  8\n0\n 66\n1\n 70\n1\n  0\nVERTEX\n  8\n0\n 10\n%.6f\n 20\n%.6f\n"
                         "  0\nVERTEX\n  8\n0\n 10\n%.6f\n 20\n%.6f\n 42\n0.5\n  0\nSEQEND\n  8\n0\n",
                         x, y, x + 4.0, y + 1.0);
            break;
        }
    }
    std::fputs("  0\nENDSEC\n  0\nEOF\n", out);
    // The size must be taken before the rewind, which sets the position back to 0.
    bytes = std::ftell(out);
    std::rewind(out);
    return out;
}

// Seconds to read every group of the stream as a code and a word, up to the EOF group.
double tokenize_only(std::FILE* input) {
    // An earlier reader has left the stream somewhere past its start.
    std::rewind(input);
    auto start = std::chrono::steady_clock::now();
    StreamSource source(input);
    dxf_tokenizer.start(source);
    // One buffer serves all groups; each word overwrites the one before, so nothing is stored.
    char word[DXF_LINE_SIZE];
    for (;;) {
        // Code and word have to be read in turn, since a group is a code line followed by a value
        // line. The keyword is looked up for code 0 alone, and the loop has no other end test, so
        // the stream must contain the EOF group.
        int code = dxf_tokenizer.read_code();
        dxf_tokenizer.read_word(word);
        if (code == 0 && keyword_of(word) == DXF_EOF) break;
    }
    auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

}  // namespace

// Each count gets one generated file, read three times in this same process: by the early reader,
// by the -x reader and by the bare tokenizer. Since the input is identical, the three times can be
// compared directly.
int main(int argc, char** argv) {
    // Takes the console messages while a reader runs, which keeps them out of the printed report.
    std::FILE* sink = std::tmpfile();
    for (long count : bench::counts_of(argc, argv)) {
        long bytes = 0;
        std::FILE* input = generate(count, bytes);
        // The state is begun anew before each of the two readers and outside the timed stretch.
        // The shift needs the 64-bit type: 1 << 40 does not fit an int.
        begin_conversion_state(std::int64_t{1} << 40);
        set_console_stream(sink);
        auto start = std::chrono::steady_clock::now();
        StreamSource source(input);
        int result = read_dxf_sections(source);
        auto stop = std::chrono::steady_clock::now();
        set_console_stream(nullptr);
        long entities = 0;
        // Counted once the clock has stopped, so walking the list costs the reader nothing, and
        // before the state is begun again for the next reader.
        for (DxfEntity* e = dxf_parsed.entities; e != nullptr; e = e->next) ++entities;
        double seconds = std::chrono::duration<double>(stop - start).count();
        double megabytes = static_cast<double>(bytes) / 1.0e6;
        std::printf("%8ld entities: %7.1f MB in %6.3f s = %6.1f MB/s (result %d, %ld records)\n", count, megabytes,
                    seconds, megabytes / seconds, result, entities);

        // The same file through the reader of later releases.
        std::rewind(input);
        begin_conversion_state(std::int64_t{1} << 40);
        set_console_stream(sink);
        DxfInOptions options;
        // Everything else in the options keeps its default.
        options.extended = true;
        start = std::chrono::steady_clock::now();
        StreamSource extended_source(input);
        read_dxf_extended(extended_source, options);
        stop = std::chrono::steady_clock::now();
        set_console_stream(nullptr);
        long extended_entities = 0;
        for (DxfEntity* e = dxf_parsed.entities; e != nullptr; e = e->next) ++extended_entities;
        double extended_seconds = std::chrono::duration<double>(stop - start).count();
        // The last figure divides the -x time by the early reader's: 0.6 s against 0.4 s prints
        // 1.50x, so above 1 means slower.
        std::printf("%8ld entities: -x reader %6.3f s = %6.1f MB/s (%ld records), %.2fx the early reader's time\n",
                    count, extended_seconds, megabytes / extended_seconds, extended_entities,
                    extended_seconds / seconds);

        // Set against the early reader's time, this shows how much of it goes into splitting the
        // file into groups rather than into building records.
        double token_seconds = tokenize_only(input);
        std::printf("%8ld entities: tokenizer alone %6.3f s = %6.1f MB/s\n", count, token_seconds,
                    megabytes / token_seconds);
        std::fclose(input);
    }
    // Runs once, after the last count. The console stream was already set back to null after the
    // final reader, so nothing is directed to sink when it is closed.
    end_conversion_state();
    std::fclose(sink);
    return 0;
}
