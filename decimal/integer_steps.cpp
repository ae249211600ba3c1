// The wide way, for what the double product cannot do: rare enough to be
// a call.
#include "decimal/integer_steps.h"

namespace kovelmar::decimal {

bool scale_to_integer(std::uint64_t significand, int binary_exponent, int scale,
                      std::uint64_t& rounded) {
    if (scale > 19 || scale < -19) {
        return false;
    }
    if (scale >= 0) {
        assert(binary_exponent < 0 && binary_exponent >= -127);
        // significand * 10^scale < 2^53 * 2^64, then divided by 2^shift.
        const product128 p = umul128(significand, POW10[scale]);
        const int shift = -binary_exponent;
        if (shift < 64) {
            assert((p.high >> shift) == 0);  // the result has fewer than 11 digits
            const std::uint64_t quotient = (p.high << (64 - shift)) | (p.low >> shift);
            rounded = round_half_even(quotient, p.low & ((std::uint64_t{1} << shift) - 1),
                                      std::uint64_t{1} << shift, false);
        } else if (shift == 64) {
            // The discarded 64 bits as their top 63 and a rest below them.
            rounded = round_half_even(p.high, p.low >> 1, std::uint64_t{1} << 63,
                                      (p.low & 1) != 0);
        } else {
            const int high_shift = shift - 64;
            rounded = round_half_even(p.high >> high_shift,
                                      p.high & ((std::uint64_t{1} << high_shift) - 1),
                                      std::uint64_t{1} << high_shift, p.low != 0);
        }
        return true;
    }
    // Dividing by 10^k: the whole part divided exactly; the binary fraction
    // below it only decides a remainder of exactly one half.
    assert(binary_exponent >= -63);
    const int k = -scale;
    std::uint64_t whole;
    bool fraction = false;
    if (binary_exponent >= 0) {
        if (binary_exponent > 62 || (significand >> (63 - binary_exponent)) != 0) {
            return false;  // the whole part would reach 2^63
        }
        whole = significand << binary_exponent;
    } else {
        const int shift = -binary_exponent;
        whole = significand >> shift;
        fraction = (significand & ((std::uint64_t{1} << shift) - 1)) != 0;
    }
    const std::uint64_t quotient = divide_by_pow10(whole, k);
    rounded = round_half_even(quotient, whole - quotient * POW10[k], POW10[k], fraction);
    return true;
}

}  // namespace kovelmar::decimal
