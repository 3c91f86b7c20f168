#include "driver/platform.h"
#include "driver/run.h"

int main(int argc, char** argv) {
    platform_guard_standard_streams();
    return run_conversion(argc, argv);
}
