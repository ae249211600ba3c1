// Bringing memory in when it is allocated, so that what a run takes does not
// depend on how much of it a grid uses.
#pragma once

#include <cstddef>

namespace kovelmar {

// Brings every page of the `size` bytes at `memory` into memory now,
// writing them as it needs to (their contents are not kept).
void touch_pages(void* memory, std::size_t size);

// Lets every thread of the process allocate from the one heap the first
// thread has, where the C library would give each thread a heap of its
// own at its first allocation (glibc: a 128 MiB reservation mapped, cut
// and protected while the other threads wait for the process's memory
// map). The threads of a conversion allocate nothing of their own; the
// C++ library frees each thread's start-up record on the new thread.
// Call it before any thread starts; elsewhere it does nothing.
void share_one_heap();

}  // namespace kovelmar
