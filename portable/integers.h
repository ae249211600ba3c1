// Integer operations that compilers offer in their own ways: the 128-bit
// product of two 64-bit integers and the scans for a word's highest and
// lowest set bit, with the plain C++ ways of compilers that have neither a
// 128-bit type nor GCC's bit builtins (MSVC), which the build option
// KOVELMAR_PORTABLE_INTEGERS chooses on GCC and Clang too, so that the
// tests run them.
#pragma once

#include <cassert>
#include <cstdint>

#include "portable/compiler.h"

namespace kovelmar {

// The high and low halves of a 64 x 64-bit product.
struct product128 {
    std::uint64_t high;
    std::uint64_t low;
};

KOVELMAR_ALWAYS_INLINE product128 umul128(std::uint64_t a, std::uint64_t b) {
#if defined(KOVELMAR_INT128)
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
    const std::uint64_t a_low = a & 0xffffffffu;
    const std::uint64_t a_high = a >> 32;
    const std::uint64_t b_low = b & 0xffffffffu;
    const std::uint64_t b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t low_high = a_low * b_high;
    const std::uint64_t middle = (low_low >> 32) + (high_low & 0xffffffffu) + low_high;
    return {a_high * b_high + (high_low >> 32) + (middle >> 32),
            (middle << 32) | (low_low & 0xffffffffu)};
#endif
}

KOVELMAR_ALWAYS_INLINE int highest_set_bit(std::uint64_t word) {
    assert(word != 0);
#if defined(KOVELMAR_BIT_BUILTINS)
    return 63 - __builtin_clzll(word);
#else
    int bit = 63;
    while ((word >> bit) == 0) {
        --bit;
    }
    return bit;
#endif
}

KOVELMAR_ALWAYS_INLINE int lowest_set_bit(std::uint64_t word) {
    assert(word != 0);
#if defined(KOVELMAR_BIT_BUILTINS)
    return __builtin_ctzll(word);
#else
    int bit = 0;
    while (((word >> bit) & 1) == 0) {
        ++bit;
    }
    return bit;
#endif
}

}  // namespace kovelmar
