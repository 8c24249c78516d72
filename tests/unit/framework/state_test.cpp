/*
 * Checks that StateRegistry keeps at most one value per type: try_get gives nullptr before a type
 * is registered, a second emplace of the same type returns false and keeps the first value, and
 * try_get returns a pointer to the stored value itself, so writes through it persist.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "framework/core/state.hpp"

namespace {
struct Gate {
    std::atomic<bool> busy { false };
};
struct Counter {
    explicit Counter(int v) : value(v) {}
    int value;
};
} // namespace

TEST(StateRegistry, OneValuePerTypeKeptFromTheFirstRegistration)
{
    framework::StateRegistry registry;
    EXPECT_EQ(registry.try_get<Gate>(), nullptr);
    EXPECT_TRUE(registry.emplace<Counter>(1));
    EXPECT_FALSE(registry.emplace<Counter>(2));
    EXPECT_TRUE(registry.emplace<Gate>());
    ASSERT_NE(registry.try_get<Counter>(), nullptr);
    EXPECT_EQ(registry.try_get<Counter>()->value, 1);
    Gate* gate = registry.try_get<Gate>();
    gate->busy = true;
    EXPECT_TRUE(registry.try_get<Gate>()->busy);
}
