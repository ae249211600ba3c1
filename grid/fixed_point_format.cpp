// printf("%.*f", precision, value) for the float values of a data line,
// precision 0 to 8.
#include "grid/decimal_digits.h"

namespace kovelmar {
namespace {

using namespace decimal;

// Writes value < 2^63 as decimal digits, no leading zeros.
char* write_unsigned(char* out, std::uint64_t value) {
    char text[20];
    char* start = text + sizeof text;
    do {
        const std::uint64_t rest = divide_by_pow10(value, 1);
        *--start = static_cast<char>('0' + (value - rest * 10));
        value = rest;
    } while (value != 0);
    const auto length = static_cast<std::size_t>(text + sizeof text - start);
    std::memcpy(out, start, length);
    return out + length;
}

// A whole part as text: a word of Count digit values (see digit_word)
// without its leading zeros, but at least its last digit.
struct whole_text {
    std::uint64_t text;
    int length;
};
template <int Count>
KOVELMAR_ALWAYS_INLINE whole_text whole_word(std::uint64_t values) {
    const int leading_zeros = lowest_set_bit(values | (std::uint64_t{1} << (8 * (Count - 1)))) / 8;
    return {drop_bytes(values | ZERO_CHARACTERS, leading_zeros), Count - leading_zeros};
}

// The magnitudes whose digits are not made as words: whole numbers from
// 2^52 / 10^Precision up (EXACT_LIMIT below). They need no padding: at
// least 16 - Precision digits, then the point and Precision zeros, is
// wider than any width.
template <int Precision>
char* write_large_fixed(char* out, double magnitude) {
    if (magnitude < 9223372036854775808.0) {  // 2^63
        out = write_unsigned(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(magnitude)));
        if constexpr (Precision > 0) {
            std::memcpy(out, ".00000000", 1 + Precision);
            out += 1 + Precision;
        }
        return out;
    }
    // Rare enough for the general exact conversion; at most 39 digits and
    // the decimals.
    const std::to_chars_result result = std::to_chars(out, out + MAX_NUMBER_LENGTH - 1, magnitude,
                                                      std::chars_format::fixed, Precision);
    assert(result.ec == std::errc());
    return result.ptr;
}

// The point and the Precision decimals of `fraction`, if any.
template <int Precision>
KOVELMAR_ALWAYS_INLINE char* write_fraction(char* out, std::uint32_t fraction) {
    if constexpr (Precision > 0) {
        *out = '.';
        store_text(out + 1, digit_word<Precision>(fraction) | ZERO_CHARACTERS);
        out += 1 + Precision;
    }
    return out;
}

template <int Precision>
char* fixed_float(char* out, float value, int width) {
    static_assert(Precision >= 0 && Precision <= 8, "the fraction is one word of digits");
    const auto [negative, magnitude_bits] = bits_of(value);
    if (magnitude_bits >= INFINITY_BITS) {
        return pad_left(out, write_special(out, negative, magnitude_bits > INFINITY_BITS), width);
    }
    const double magnitude = std::fabs(static_cast<double>(value));
    // Below this, magnitude * 10^Precision is exact (a 24-bit significand
    // times 5^8 < 2^19) and below 2^52, so it rounds as one double. Every
    // float from there up is a whole number: the limit is at least
    // 2^52 / 10^8, above 2^24.
    constexpr double EXACT_LIMIT = 4503599627370496.0 / static_cast<double>(POW10[Precision]);
    static_assert(16 > MAX_PADDED_WIDTH, "write_large_fixed needs no padding");
    if (magnitude >= EXACT_LIMIT) {
        return write_large_fixed<Precision>(write_sign(out, negative), magnitude);
    }
    const std::uint64_t scaled = round_to_integer(magnitude * EXACT_POW10[Precision]);
    std::uint64_t whole = scaled;
    std::uint32_t fraction = 0;
    if constexpr (Precision > 0) {
        whole = divide_by_pow10(scaled, Precision);
        fraction = static_cast<std::uint32_t>(scaled - whole * POW10[Precision]);
    }
    // The whole part as one word of six or eight digits: its length, and so
    // the padding, is known before anything is written. From 8 decimals on,
    // the whole part below the limit is below 10^8.
    constexpr bool WHOLE_BELOW_10_8 = EXACT_LIMIT <= 1e8;
    whole_text digits;
    if (whole < POW10[6]) {
        digits = whole_word<6>(digit_word<6>(static_cast<std::uint32_t>(whole)));
    } else if (WHOLE_BELOW_10_8 || whole < POW10[8]) {
        digits = whole_word<8>(digit_values(static_cast<std::uint32_t>(whole)));
    } else {
        char* const end = write_unsigned(write_sign(out, negative), whole);
        return pad_left(out, write_fraction<Precision>(end, fraction), width);
    }
    const int length = (negative ? 1 : 0) + digits.length + (Precision > 0 ? 1 + Precision : 0);
    std::memset(out, ' ', MAX_PADDED_WIDTH + 1);  // what is not padding is written over
    // printf keeps the sign of values that round to zero.
    out = write_sign(out + (width > length ? width - length : 0), negative);
    store_text(out, digits.text);
    return write_fraction<Precision>(out + digits.length, fraction);
}

}  // namespace

float_converter fixed_float_converter(int precision) {
    switch (precision) {
    case 0: return fixed_float<0>;
    case 1: return fixed_float<1>;
    case 2: return fixed_float<2>;
    case 3: return fixed_float<3>;
    case 4: return fixed_float<4>;
    case 5: return fixed_float<5>;
    case 6: return fixed_float<6>;
    case 7: return fixed_float<7>;
    case 8: return fixed_float<8>;
    default: assert(false && "precision 0 to 8"); return fixed_float<6>;
    }
}

}  // namespace kovelmar
