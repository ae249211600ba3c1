// printf("%g", value) for the float values of a data line, unpadded for
// the cell loop's direct calls and padded for a value column.
#include "grid/general_float_format.h"

namespace kovelmar {
namespace {

using namespace decimal;

// Every float the plain path below does not take: infinities, NaNs,
// zeros, and magnitudes below 10^-4 or from 10^6 up, which %g writes with
// an exponent.
KOVELMAR_NOINLINE char* general_value_any(char* out, float value) {
    return format_float_general<SIX>(out, value, write_six_general);
}

}  // namespace

// Data values mostly lie between 10^-4 and 10^6, where %g writes no
// exponent: those take the plain path with no call on the way (a float
// times 10^scale, scale <= 9, is always exact: 24 bits times 5^9 < 2^21).
char* format_general_value(char* out, float value) {
    const float_bits bits = bits_of(value);
    const int binary_exponent = bits.biased_exponent() - 127;
    if (binary_exponent >= PLAIN_LOWEST_BINARY_EXPONENT &&
        binary_exponent < PLAIN_BINARY_EXPONENT_END) {
        const double magnitude = std::fabs(static_cast<double>(value));
        char* const end = write_six_plain_general(out, bits.negative, magnitude,
                                                  decimal_exponent(magnitude, binary_exponent),
                                                  [](int) { return true; });
        if (end != nullptr) {
            return end;
        }
    }
    return general_value_any(out, value);
}

char* format_general_value_padded(char* out, float value, int width) {
    return pad_left(out, format_general_value(out, value), width);
}

}  // namespace kovelmar
