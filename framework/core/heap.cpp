#include "framework/core/heap.hpp"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace framework {

void return_large_blocks_when_freed()
{
#if defined(__GLIBC__)
    // By default glibc raises the size from which a block gets a mapping of its own to the largest
    // such block freed so far (up to 32 MiB), and keeps up to twice that size free at the top of the
    // heap. A web view frees and makes again frames of the window's size (1180 x 800 x 4 bytes, some
    // 3.6 MiB) while its page loads: after the first one, every later frame comes from the heap,
    // splits it and leaves 10 to 30 MiB freed but resident for as long as the window stays idle.
    // Fixed values stop that: blocks from 1 MiB (every frame) keep their own mappings, which go back
    // to the system when freed, and the top of the heap is trimmed beyond glibc's first 128 KiB.
    // Smaller blocks stay in the heap: giving each block from 128 KiB a mapping of its own, as glibc
    // does before it raises the size, slows the window's start by some 60 ms.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

} // namespace framework
