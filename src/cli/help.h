// The information options of the command line: --help (or -h) and --version.
#pragma once

// Prints the help text or the version (duxo::version()) on standard output when an argument is
// --help, -h or --version (the first such argument wins) and returns 0; returns -1 when there is
// none.
int run_information_options(int argc, char** argv);
