#include "conversion/nodata_scan.h"

#include <cstdint>

#include "portable/compiler.h"

namespace kovelmar {

// Masks rather than bools, and a function of its own, are what lets the
// compilers turn the loop into packed compares (GCC does not once it is
// inlined into the cell loop); one call per 64 cells costs little.
KOVELMAR_NOINLINE bool group_has_data(const float* cells, float nodata) {
    std::uint32_t any = 0;
    for (std::size_t k = 0; k < GROUP_CELLS; ++k) {
        any |= cells[k] > nodata ? ~std::uint32_t{0} : 0;
    }
    return any != 0;
}

}  // namespace kovelmar
