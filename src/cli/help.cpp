/*
 * Answers requests for the help or version text before any conversion is set up. The arguments are
 * scanned in order, the first match picks the text, and the result is either an exit status for
 * the process or -1, which lets run_conversion go on with a normal run.
 */
#include "cli/help.h"

#include <cstdio>
#include <cstring>

#include "duxo/duxo.h"

namespace {

// Adjacent literals join into one string, so each line carries its own \n. The options and
// defaults described here are coded separately in parse_command_line and CommandLine, for example
// 2.1 as the DXF version without -v; a change there needs the same change here.
const char HELP_TEXT[] =
    "Usage: duxo INPUT -cA [-oOUTPUT] [-v2.5] [-d]\n"
    "       duxo INPUT -cD [-oOUTPUT] [-d] [-x]\n"
    "       duxo INPUT -cS [-oOUTPUT] [-sWxH] [-b] [-d] [-x]\n"
    "       duxo\n"
    "       duxo --help | --version\n"
    "\n"
    "Converts a KorvidCAD Zenta drawing file (.dwg) to DXF, a DXF file to a drawing\n"
    "file, or either of them to an SVG picture, one file per run. Without arguments\n"
    "it shows a menu and asks for the file names.\n"
    "\n"
    "Directions (exactly one; the letter in either case):\n"
    "  -cA         drawing file to DXF (output extension .dxf)\n"
    "  -cD         DXF file to drawing file (.dwg)\n"
    "  -cS         drawing file or DXF file, told apart by content, to SVG (.svg)\n"
    "\n"
    "For -cS a DXF file is text whose first group is 0 SECTION or a 999 comment, or a\n"
    "binary DXF file; any other input is read as a drawing file.\n"
    "\n"
    "Options:\n"
    "  -oOUTPUT    the output file. Without it, the input's base name in the current\n"
    "              directory; a name whose last part has no '.' gets the extension\n"
    "              of the direction.\n"
    "  -o-         write the output to standard output\n"
    "  -v2.5       write the 2.5 DXF flavour (2.1 without it), with -cA\n"
    "  -d          report every DXF entity that cannot be converted\n"
    "  -x          read DXF of later releases (R12 to R2018), not with -cA\n"
    "  -sWxH       picture size in pixels (-sW the width, -sxH the height), with -cS\n"
    "  -b          black picture background, with -cS\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and the formats read and written, and exit\n"
    "\n"
    "An INPUT of \"-\" reads standard input; the output then goes to standard output\n"
    "unless -o names a file. While the output goes to standard output, progress and\n"
    "error lines go to standard error.\n"
    "\n"
    "The output is written under a temporary name beside it and replaces an existing\n"
    "file of its name only when the conversion succeeds.\n"
    "\n"
    "Exit status:\n"
    "  0    the conversion succeeded (or Esc was pressed at the menu)\n"
    "  1    the run was stopped: an error in the arguments, a file that cannot be\n"
    "       opened, an input that cannot be read, memory exhausted\n"
    "  255  the output could not be written completely\n";

}  // namespace

// Arguments that do not match are passed over unchecked, so "a.dwg -cA --help" prints the help,
// and so does a line that parse_command_line would refuse.
int run_information_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* text = nullptr;
        // The whole argument must match, in this case: -H is not taken here and ends as a usage
        // error in parse_command_line.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) text = HELP_TEXT;
        if (std::strcmp(argv[i], "--version") == 0) text = duxo::version();
        if (text == nullptr) continue;
        std::fputs(text, stdout);
        // Output is buffered, so a full disk may show only at the flush; a text that did not get
        // out gives status 1.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    // Negative because 0 and 1 are both real exit statuses.
    return -1;
}
