#include "framework/core/heap.hpp"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The window's frames: large blocks freed and made again while the page loads, between the
// allocations of everything else on the same thread.
TEST(Heap, LargeBlocksStayOutOfTheHeapAndItsTopIsGivenBack)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the setting is glibc's own allocator's";
#else
    framework::return_large_blocks_when_freed();
    constexpr std::size_t frame = 1180 * 800 * 4;
    std::free(std::malloc(frame + 4096));

    // The next frame, slightly smaller than the one freed, still gets a mapping of its own.
    const std::size_t mapped_before = mallinfo2().hblkhd;
    void* next = std::malloc(frame);
    ASSERT_NE(next, nullptr);
    const std::size_t mapped_after = mallinfo2().hblkhd;
    std::free(next);
    EXPECT_GE(mapped_after - mapped_before, frame);

    // Smaller blocks come from the heap; once freed, the top of the heap goes back to the system
    // instead of staying there for the next frame.
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back(std::malloc(32 * 1024));
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        std::free(*it);
    EXPECT_LT(mallinfo2().keepcost, std::size_t { 1024 * 1024 });
#endif
}

} // namespace
