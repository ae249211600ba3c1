// A double rounded to the nearest integer, ties to even, as one
// instruction where the processor has it.
#pragma once

#include <cassert>
#include <cstdint>

#include "portable/compiler.h"

#if defined(KOVELMAR_SSE2_ROUNDING)
#include <emmintrin.h>
#endif

namespace kovelmar {

// Rounds a non-negative double below 2^52 to the nearest integer, ties to
// even, in the current rounding mode (round to nearest even, never changed
// by this program). On x86-64 the conversion instruction rounds by that
// mode itself; elsewhere adding and taking away 2^52 leaves no fraction
// bits, and the addition rounds.
inline constexpr double ROUNDING_SHIFT = 4503599627370496.0;  // 2^52
KOVELMAR_ALWAYS_INLINE std::uint64_t round_to_nearest(double value) {
    assert(value >= 0 && value < ROUNDING_SHIFT);
#if defined(KOVELMAR_SSE2_ROUNDING)
    return static_cast<std::uint64_t>(_mm_cvtsd_si64(_mm_set_sd(value)));
#else
    const double rounded = (value + ROUNDING_SHIFT) - ROUNDING_SHIFT;
    // Through the signed type: below 2^52 it is the same value, and the
    // conversion is one instruction where the unsigned one is several.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded));
#endif
}

}  // namespace kovelmar
