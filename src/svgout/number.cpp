/*
 * Picks one of three paths: a lone 0, digits peeled off a small whole number, or format_real_g6
 * for everything else.
 */
#include "svgout/number.h"

#include <cmath>

std::size_t format_number(double value, char* buffer) {
    if (!std::isfinite(value) || value == 0.0) {
        buffer[0] = '0';
        return 1;
    }
    // Whole numbers below 1e6 ("%g" writes them as they are) without the general formatter.
    if (value > -1e6 && value < 1e6 && value == static_cast<double>(static_cast<long>(value))) {
        long whole = static_cast<long>(value);
        std::size_t length = 0;
        if (whole < 0) {
            buffer[length++] = '-';
            whole = -whole;
        }
        // At most six digits, since the magnitude is below 1e6. They arrive lowest first: -120
        // stores 0, 2, 1, then is copied backwards after the sign.
        char digits[8];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole > 0);
        while (count > 0) buffer[length++] = digits[--count];
        return length;
    }
    return format_real_g6(value, buffer);
}
