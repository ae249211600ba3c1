// Floats and doubles taken apart: their sign, exponent and significand
// bits, the powers of ten that are exact doubles and the rounding of an
// exact product to an integer, and the decimal exponent of a magnitude.
#pragma once

#include "portable/numeric_rules.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decimal/integer_steps.h"
#include "portable/compiler.h"
#include "portable/rounding.h"

namespace kovelmar::decimal {

// 10^s is exact as a double, and so is a float times 10^s, while
// 5^s < 2^29: a 24-bit significand times 5^s then fits 53 bits.
inline constexpr int MAX_EXACT_SCALE = 12;
inline constexpr double EXACT_POW10[MAX_EXACT_SCALE + 1] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};


// Whether `scales` holds, from index 0 on, 10^(Digits - 1 - exponent) for
// the exponents from -4 up: the exact scales (EXACT_POW10) that give Digits
// significant digits to a magnitude written without an exponent.
template <int Digits, std::size_t Count>
constexpr bool are_plain_scales(const double (&scales)[Count]) {
    for (std::size_t index = 0; index < Count; ++index) {
        const int scale = Digits + 3 - static_cast<int>(index);
        if (scale < 0 || scale > MAX_EXACT_SCALE || scales[index] != EXACT_POW10[scale]) {
            return false;
        }
    }
    return true;
}

// 10^k for k from -46 to 39 as the nearest doubles; compared with a float
// or a coordinate they give its decimal exponent (see decimal_exponent).
inline constexpr int POW10_DOUBLE_BIAS = 46;
inline constexpr double POW10_DOUBLE[] = {
    1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35,
    1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23,
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11,
    1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,
    1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
    1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,
    1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,
    1e38,  1e39,
};

// The decimal exponent of a magnitude whose binary exponent (of its
// leading bit) is from -149 to 127: estimated from the binary one and
// settled by one comparison with the nearest double of a power of ten. For
// a float it is always right: the powers up to 10^10 are exact doubles,
// and no float lies between a larger or smaller power and its nearest
// double. For a double it can be one too small or too large, within the
// rounding of that double; the coordinates check the digits they get
// (settle_digits).
constexpr int floor_log10_pow2(int binary_exponent) {
    return (binary_exponent * 1233) >> 12;  // floor(binary_exponent * log10(2))
}
KOVELMAR_ALWAYS_INLINE int decimal_exponent(double magnitude, int binary_exponent) {
    const int exponent = floor_log10_pow2(binary_exponent);
    return magnitude >= POW10_DOUBLE[exponent + 1 + POW10_DOUBLE_BIAS] ? exponent + 1 : exponent;
}

// The same for a float, from its exponent field by one look-up (the
// estimate and the power of ten it is compared with), for a caller that
// takes only the normal magnitudes of binary exponents Lowest to End - 1
// and then checks the decimal exponent's range: the table has every field
// (0 to 255), and every field out of the window (zeros, subnormals,
// infinities, NaNs, magnitudes too small or too large) gives an exponent so
// large that the one range check turns it away too.
struct float_exponent_entry {
    double next_power;  // 10^(estimate + 1), the nearest double
    int estimate;
};
inline constexpr int OUTSIDE_WINDOW = 1000;  // and 1001: above any exponent a float has
struct float_exponent_window {
    float_exponent_entry entries[256];
};
template <int Lowest, int End>
constexpr float_exponent_window make_float_exponent_window() {
    static_assert(Lowest > -127 && End <= 128, "normal exponents");
    float_exponent_window window{};
    for (int biased = 0; biased < 256; ++biased) {
        if (biased >= 127 + Lowest && biased < 127 + End) {
            const int estimate = floor_log10_pow2(biased - 127);
            window.entries[biased] = {POW10_DOUBLE[estimate + 1 + POW10_DOUBLE_BIAS], estimate};
        } else {
            window.entries[biased] = {0.0, OUTSIDE_WINDOW};
        }
    }
    return window;
}
template <int Lowest, int End>
inline constexpr float_exponent_window FLOAT_EXPONENT_WINDOW =
    make_float_exponent_window<Lowest, End>();

template <int Lowest, int End>
KOVELMAR_ALWAYS_INLINE int windowed_decimal_exponent(double magnitude, int biased_exponent) {
    assert(biased_exponent >= 0 && biased_exponent < 256);
    const float_exponent_entry& entry =
        FLOAT_EXPONENT_WINDOW<Lowest, End>.entries[biased_exponent];
    return entry.estimate + (magnitude >= entry.next_power ? 1 : 0);
}

// The binary exponent of the leading bit of a finite, non-zero float's
// magnitude (its bits without the sign): -149 to 127.
KOVELMAR_ALWAYS_INLINE int leading_binary_exponent(std::uint32_t magnitude_bits) {
    int binary_exponent = static_cast<int>(magnitude_bits >> 23) - 127;
    if (binary_exponent == -127) {  // subnormal: find the leading bit
        binary_exponent = -126;
        for (std::uint32_t top = magnitude_bits; top < 0x800000u; top <<= 1) {
            --binary_exponent;
        }
    }
    return binary_exponent;
}

// The one carry into the next power of ten: digits rounded to Precision
// significant digits for a decimal exponent that rounded up to
// 10^Precision are 10^(Precision - 1) one exponent up. Returns whether it
// carried.
template <int Precision>
KOVELMAR_ALWAYS_INLINE bool carry_to_next_power(std::uint64_t& digits, int& exponent) {
    if (KOVELMAR_LIKELY(digits != POW10[Precision])) {
        return false;
    }
    digits = POW10[Precision - 1];
    ++exponent;
    return true;
}

// Whether `digits` has exactly Precision digits (one comparison).
template <int Precision>
KOVELMAR_ALWAYS_INLINE bool has_digits(std::uint64_t digits) {
    return digits - POW10[Precision - 1] < POW10[Precision] - POW10[Precision - 1];
}

// The carry, then whether `digits` has exactly Precision digits, which it
// has unless the exponent was misjudged (only ever for a double).
template <int Precision>
KOVELMAR_ALWAYS_INLINE bool settle_digits(std::uint64_t& digits, int& exponent) {
    carry_to_next_power<Precision>(digits, exponent);
    return has_digits<Precision>(digits);
}

// A number taken apart: its sign and the bits of its magnitude, the
// exponent field and the significand with its leading bit (sign_bit below
// gives the sign alone, as a number). Infinities and NaNs are the
// magnitudes from INFINITY_BITS up.
struct float_bits {
    bool negative;
    std::uint32_t magnitude;

    int biased_exponent() const { return static_cast<int>(magnitude >> 23); }
    // For a finite magnitude, magnitude = significand() *
    // 2^last_bit_exponent(): the significand with its leading bit, and the
    // binary exponent of its last bit.
    std::uint64_t significand() const {
        const std::uint32_t fraction = magnitude & 0x7fffffu;
        return biased_exponent() == 0 ? fraction : fraction | 0x800000u;
    }
    int last_bit_exponent() const {
        return (biased_exponent() == 0 ? 1 : biased_exponent()) - 150;
    }
};
inline constexpr std::uint32_t INFINITY_BITS = 0x7f800000u;

KOVELMAR_ALWAYS_INLINE float_bits bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {(bits >> 31) != 0, bits & 0x7fffffffu};
}

// The sign bit alone, 0 or 1: as a number it goes into a pointer with no
// conversion step.
KOVELMAR_ALWAYS_INLINE std::uint32_t sign_bit(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits >> 31;
}

struct double_bits {
    bool negative;
    std::uint64_t magnitude;

    int biased_exponent() const { return static_cast<int>(magnitude >> 52); }
    // For a normal magnitude, magnitude = significand() *
    // 2^last_bit_exponent(), as for a float.
    std::uint64_t significand() const {
        return (magnitude & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    }
    int last_bit_exponent() const { return biased_exponent() - 1075; }
};

KOVELMAR_ALWAYS_INLINE double_bits bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {(bits >> 63) != 0, bits & ~(std::uint64_t{1} << 63)};
}

// The digits of a float written without an exponent, from one exact
// product: for a float of binary exponent Lowest to End - 1 whose decimal
// exponent, from -4 on, indexes `scales` (see are_plain_scales), that
// exponent and its magnitude times the scale, rounded. `plain` is false
// for every other float: out of the window the exponent look-up gives an
// exponent out of range, so one check turns away both.
struct plain_digits {
    bool plain;
    int exponent;
    std::uint64_t digits;
};
template <int Lowest, int End, std::size_t Count>
KOVELMAR_ALWAYS_INLINE plain_digits plain_digits_of(float value,
                                                    const double (&scales)[Count]) {
    static_assert(OUTSIDE_WINDOW + 4 >= static_cast<int>(Count),
                  "out of the window is out of range");
    const double magnitude = std::fabs(static_cast<double>(value));
    const int exponent =
        windowed_decimal_exponent<Lowest, End>(magnitude, bits_of(value).biased_exponent());
    const auto index = static_cast<unsigned>(exponent + 4);
    if (KOVELMAR_UNLIKELY(index >= Count)) {  // data values are mostly plain
        return {false, exponent, 0};
    }
    return {true, exponent, round_to_nearest(magnitude * scales[index])};
}

}  // namespace kovelmar::decimal
