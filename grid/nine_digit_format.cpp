// printf("%*.9g", width, value) for the float values of a data line: nine
// significant digits, enough to tell every float from its neighbours.
#include "grid/general_float_format.h"

namespace kovelmar {
namespace {

using namespace decimal;

constexpr int NINE = 9;

// Lays out nine digits (the first not zero) for the decimal exponent as %g
// does, dropping trailing zeros, after the sign. The first digit is a
// character of its own; the other eight are made as one word and stored
// whole, and the length is worked out from the last of them that is not
// zero. Bytes up to 18 past the start of the digits are written.
KOVELMAR_ALWAYS_INLINE char* write_nine_general(char* out, bool negative, std::uint32_t digits,
                                                int exponent) {
    out = write_sign(out, negative);
    const std::uint32_t first = divide_by_pow10(digits, NINE - 1);
    const auto rest = static_cast<std::uint32_t>(digits - first * POW10[NINE - 1]);
    const std::uint64_t values = digit_values(rest);
    // The index (0 to 7) of the last of the eight that is not zero; -1 when
    // all are.
    const int last = values == 0 ? -1 : highest_set_bit(values) / 8;
    const std::uint64_t text = values | ZERO_CHARACTERS;
    const char first_character = static_cast<char>('0' + first);
    if (exponent >= 0 && exponent < NINE) {
        // `exponent` of the eight belong to the whole part; without a
        // fraction digit that is not zero the point is cut off.
        out[0] = first_character;
        store_text(out + 1, text);
        out[1 + exponent] = '.';
        store_text(out + 2 + exponent, drop_bytes(text, exponent));
        return out + 1 + (last < exponent ? exponent : last + 2);
    }
    if (exponent < 0 && exponent >= -4) {
        char* const digits_at = write_zero_point(out, exponent);
        digits_at[0] = first_character;
        store_text(digits_at + 1, text);
        return digits_at + 2 + last;
    }
    out[0] = first_character;
    out[1] = '.';
    store_text(out + 2, text);
    return write_exponent_suffix(out + (last < 0 ? 1 : last + 3), exponent);
}

}  // namespace

char* format_nine_digits(char* out, float value, int width) {
    return pad_left(out, format_float_general<NINE>(out, value, write_nine_general), width);
}

}  // namespace kovelmar
