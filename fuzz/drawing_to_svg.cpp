// A drawing file drawn as an SVG picture, which must be well-formed XML.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// The picture's elements nest properly under one root, attribute values are quoted, and no byte
// is a control character XML forbids; the writer escapes markup characters in texts, so a '<' or
// '&' in character data is its fault. Returns null or what is wrong.
const char* xml_fault(const std::string& xml) {
    // Names of the elements opened and not yet closed, innermost last, so a closing tag must match
    // the back. For "<svg><g></g></svg>" it grows to svg, g and shrinks to nothing.
    std::vector<std::string> open;
    int roots = 0;
    std::size_t at = 0;
    while (at < xml.size()) {
        auto byte = static_cast<unsigned char>(xml[at]);
        if (byte < 0x20 && byte != '\n' && byte != '\t' && byte != '\r') return "a control character";
        if (byte == '&') {
            std::size_t end = xml.find(';', at);
            if (end == std::string::npos) return "an unescaped '&'";
            // The entity runs to the next ';' wherever that is, so a bare '&' with a ';' further
            // on is caught as unknown. Numeric references are refused too.
            std::string entity = xml.substr(at, end - at + 1);
            if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;") return "an unknown entity";
            at = end + 1;
            continue;
        }
        if (byte != '<') {
            ++at;
            continue;
        }
        // A declaration is skipped whole, so it neither nests nor counts as a root.
        if (xml.compare(at, 2, "<?") == 0) {
            std::size_t end = xml.find("?>", at);
            if (end == std::string::npos) return "an unterminated declaration";
            at = end + 2;
            continue;
        }
        bool closing = at + 1 < xml.size() && xml[at + 1] == '/';
        std::size_t name_start = at + (closing ? 2 : 1);
        std::size_t name_end = name_start;
        while (name_end < xml.size() && xml[name_end] != ' ' && xml[name_end] != '>' && xml[name_end] != '/' &&
               xml[name_end] != '\n')
            ++name_end;
        std::string name = xml.substr(name_start, name_end - name_start);
        if (name.empty()) return "an element without a name";
        std::size_t end = name_end;
        bool quoted = false;
        // A '>' between double quotes belongs to the attribute value and does not end the tag.
        while (end < xml.size() && (quoted || xml[end] != '>')) {
            if (xml[end] == '"') quoted = !quoted;
            if (quoted && xml[end] == '<') return "a '<' inside an attribute";
            ++end;
        }
        if (end >= xml.size()) return "an unterminated tag";
        // In "<g/>" the name stops at the '/', and end stands on the '>', so the byte before it
        // tells an element that is never pushed.
        bool empty = xml[end - 1] == '/';
        if (closing) {
            if (open.empty() || open.back() != name) return "a closing tag without its opening tag";
            open.pop_back();
        } else {
            // The count rises only when nothing is open: "<svg/><g/>" reaches 2 and fails, while a
            // nested element leaves it alone.
            if (open.empty() && ++roots > 1) return "a second root element";
            if (!empty) open.push_back(name);
        }
        at = end + 1;
    }
    if (!open.empty()) return "an element left open";
    if (roots != 1) return "no root element";
    return nullptr;
}

}  // namespace

// A missing output file is read back as an empty string, so the check on a failed run also covers
// a file left behind.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzRun picture = fuzz_convert(data, size, "in.dwg", "out.svg", {"-cS"});
    if (picture.status == 0) {
        if (const char* fault = xml_fault(picture.output)) fuzz_fail(fault, picture);
    } else if (!picture.output.empty()) {
        fuzz_fail("a run that failed left a picture", picture);
    }
    // Converts the in.dwg that fuzz_convert left in the scratch directory, so it has to follow
    // that call.
    fuzz_check_repeatable(picture, "in.dwg", "out.svg", {"-cS"});
    return 0;
}
