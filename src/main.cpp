/*
 * Guards the standard streams before the conversion, whose result becomes the exit status.
 */
#include "base/platform.h"
#include "cli/run.h"

int main(int argc, char** argv) {
    platform_guard_standard_streams();
    return run_conversion(argc, argv);
}
