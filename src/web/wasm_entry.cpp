// The converter for the web page: a C interface over duxo::convert for the page's worker. The
// bytes of the input come in through memory the caller allocated; the result stays alive, and its
// transcript and output readable, until duxo_web_release.
#include <emscripten.h>

#include <cstddef>
#include <string_view>

#include "duxo/duxo.h"

namespace {

// Hands the share of the input read so far to the page (Module.onProgress, when it is set).
EM_JS(void, report_progress, (double done), {
    if (Module["onProgress"]) Module["onProgress"](done);
});

}  // namespace

extern "C" {

// direction: 'A', 'D' or 'S', as the command line's -c letter. Returns null only when the
// conversion could not even be attempted (the module's memory is exhausted).
EMSCRIPTEN_KEEPALIVE duxo::Result* duxo_web_convert(int direction, const char* input, std::size_t length,
                                                    double dxf_version, int report_entity_failures,
                                                    int extended_dxf, int dark_background) {
    duxo::Request request;
    request.direction = static_cast<duxo::Direction>(direction);
    request.input = duxo::Source::memory(std::string_view(input, length));
    request.output = duxo::Target::memory();
    request.dxf_version = dxf_version;
    request.report_entity_failures = report_entity_failures != 0;
    request.extended_dxf = extended_dxf != 0;
    request.svg.dark_background = dark_background != 0;
    request.capture_transcript = true;
    request.progress = [](double done) { report_progress(done); };
    try {
        return new duxo::Result(duxo::convert(request));
    } catch (...) {
        return nullptr;
    }
}

EMSCRIPTEN_KEEPALIVE int duxo_web_status(const duxo::Result* result) { return result->status; }
EMSCRIPTEN_KEEPALIVE const char* duxo_web_transcript(const duxo::Result* result) { return result->transcript.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t duxo_web_transcript_size(const duxo::Result* result) {
    return result->transcript.size();
}
EMSCRIPTEN_KEEPALIVE const char* duxo_web_output(const duxo::Result* result) { return result->output.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t duxo_web_output_size(const duxo::Result* result) { return result->output.size(); }
EMSCRIPTEN_KEEPALIVE void duxo_web_release(duxo::Result* result) { delete result; }
EMSCRIPTEN_KEEPALIVE const char* duxo_web_version() { return duxo::version(); }

}  // extern "C"
