#include "system/memory_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kovelmar {

// Linux does the whole pages in one call where it can (a fault a page
// costs more than the sparse grids take to scan), and the byte at each end
// brings in the partial pages; elsewhere, and on older kernels, one byte a
// page is written.
void touch_pages(void* memory, std::size_t size) {
    char* const bytes = static_cast<char*>(memory);
    if (size == 0) {
        return;
    }
#if defined(MADV_POPULATE_WRITE)
    const auto first = (reinterpret_cast<std::uintptr_t>(bytes) + 4095) & ~std::uintptr_t{4095};
    const auto end = (reinterpret_cast<std::uintptr_t>(bytes) + size) & ~std::uintptr_t{4095};
    if (end > first &&
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0) {
        bytes[0] = 0;
        bytes[size - 1] = 0;
        return;
    }
#endif
    for (std::size_t at = 0; at < size; at += 4096) {
        bytes[at] = 0;
    }
    bytes[size - 1] = 0;
}

void share_one_heap() {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace kovelmar
