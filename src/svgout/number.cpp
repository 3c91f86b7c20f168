#include "svgout/number.h"

#include <cmath>

std::size_t format_number(double value, char* buffer) {
    if (!std::isfinite(value) || value == 0.0) {
        buffer[0] = '0';
        return 1;
    }
    return format_real_g6(value, buffer);
}
