/*
 * Tests OperationGate, which lets one taker hold it at a time through the guard returned by take.
 * A refused take leaves the gate held, and the guard frees it when it ends, whether by scope or by
 * exception. Moving a guard moves the hold with it, and many threads taking at once produce
 * exactly one winner.
 */
#include "app/src/updates/operation_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace orvane_hub::updates {
namespace {

TEST(OperationGate, OneTakerAtATimeAndFreeAgainWhenTheGuardEnds)
{
    OperationGate gate;
    EXPECT_FALSE(gate.busy());
    {
        auto guard = gate.take();
        ASSERT_TRUE(guard.has_value());
        EXPECT_TRUE(gate.busy());
        EXPECT_FALSE(gate.take().has_value()) << "a second taker must be refused while the first runs";
        EXPECT_TRUE(gate.busy()) << "a refused take must not clear the gate";
        // The hold passes to moved, so destroying the moved-from guard through reset must leave
        // the gate busy until moved ends at the close of the scope.
        auto moved = std::move(*guard);
        guard.reset();
        EXPECT_TRUE(gate.busy()) << "the moved-from guard must not clear the gate";
    }
    EXPECT_FALSE(gate.busy());
    EXPECT_TRUE(gate.take().has_value());
}

TEST(OperationGate, ClearedWhenTheTakerEndsByAnException)
{
    OperationGate gate;
    try {
        auto guard = gate.take();
        throw std::runtime_error("operation failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(gate.busy());
}

TEST(OperationGate, ExactlyOneOfManySimultaneousTakersSucceeds)
{
    constexpr int takers = 16;
    OperationGate gate;
    // The start barrier releases all threads together so their take calls race.
    std::barrier start(takers);
    std::barrier done(takers);
    std::atomic<int> won { 0 };
    std::vector<std::jthread> threads;
    for (int i = 0; i < takers; ++i)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            auto guard = gate.take();
            if (guard)
                ++won;
            done.arrive_and_wait(); // every taker tries while the winner still holds the gate
        });
    // Clearing the vector joins every jthread, so won and busy are read only after all guards have
    // ended.
    threads.clear();
    EXPECT_EQ(won.load(), 1);
    EXPECT_FALSE(gate.busy());
}

} // namespace
} // namespace orvane_hub::updates
