// Bringing memory in when it is allocated, so that what a run takes does not
// depend on how much of it a grid uses.
#pragma once

#include <cstddef>

namespace kovelmar {

// Brings every page of the `size` bytes at `memory` into memory now,
// writing them as it needs to (their contents are not kept).
void touch_pages(void* memory, std::size_t size);

}  // namespace kovelmar
