// Numbers from their exact bit patterns: edge cases that say why they
// exist (the smallest subnormal, the float below 2^63), shared by the unit
// tests and the exhaustive proofs.
#pragma once

#include <cstdint>
#include <cstring>

namespace kovelmar_test {

// The float whose bits are `bits`.
inline float float_from_bits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The double whose bits are `bits`.
inline double double_from_bits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace kovelmar_test
