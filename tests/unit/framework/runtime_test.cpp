/*
 * Exercises Runtime, which runs spawned tasks and blocking parts on separate thread counts given
 * to its constructor, together with WorkerPool and FairMutex. The tests check that tasks waiting
 * on blocking parts still finish, that an exception from a part comes back through join while one
 * from a task leaves the pool running, that a pool's destruction runs everything posted, and that
 * a runtime whose last shared reference lives inside its own task can end on that task's thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/core/fair_mutex.hpp"
#include "framework/core/runtime.hpp"

TEST(Runtime, TasksWaitingOnBlockingPartsNeverStarveThem)
{
    // More tasks than task threads, each waiting for a blocking part: with one shared pool this
    // would deadlock.
    framework::Runtime runtime(2, 16);
    constexpr int task_count = 12;
    std::vector<std::promise<int>> results(task_count);
    for (int i = 0; i < task_count; ++i)
        runtime.spawn([&runtime, &results, i] {
            // join returns an expected-like result whose value is the part's return, so task 5
            // records 10; the task thread waits here while the blocking threads run the part.
            auto part = runtime.spawn_blocking([i] { return i * 2; });
            results[i].set_value(part.join().value());
        });
    for (int i = 0; i < task_count; ++i)
        EXPECT_EQ(results[i].get_future().get(), i * 2);
}

TEST(Runtime, ABlockingPartThatThrowsEndsAbnormally)
{
    framework::Runtime runtime(1, 1);
    auto failing = runtime.spawn_blocking([]() -> int { throw std::runtime_error("broken"); });
    auto result = failing.join();
    ASSERT_FALSE(result.has_value());
    // The error side holds the exception_ptr of what the part threw, so rethrowing gives back the
    // original runtime_error type.
    EXPECT_THROW(std::rethrow_exception(result.error()), std::runtime_error);
    // A second part on the single blocking thread shows that the earlier throw did not end that
    // thread.
    auto fine = runtime.spawn_blocking([] {});
    EXPECT_TRUE(fine.join().has_value());
}

TEST(Runtime, ATaskThatThrowsLeavesThePoolWorking)
{
    framework::Runtime runtime(1, 1);
    runtime.spawn([] { throw std::runtime_error("escaped"); });
    std::promise<void> ran;
    // Completes only if the one task thread survived the first task's exception; otherwise get
    // below would block forever.
    runtime.spawn([&] { ran.set_value(); });
    ran.get_future().get();
}

TEST(WorkerPool, EndingThePoolRunsWhatWasPosted)
{
    std::atomic<int> done { 0 };
    {
        framework::WorkerPool pool(3);
        for (int i = 0; i < 50; ++i)
            pool.post([&] { ++done; });
    }
    // The pool's destructor, at the end of the inner block, runs all 50 posted jobs before
    // returning, so the count is exactly 50 and not merely what had run so far.
    EXPECT_EQ(done.load(), 50);
}

TEST(FairMutex, ExcludesAndServesEveryWaiter)
{
    framework::FairMutex mutex;
    mutex.lock();
    EXPECT_FALSE(mutex.try_lock());
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                std::lock_guard lock(mutex);
                ++counter;
            }
        });
    // The threads are started while the mutex is held, so each must wait before its first
    // increment; 4 threads of 1000 increments give 4000 only if no two ever hold the lock
    // together.
    mutex.unlock();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 4000);
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

TEST(Runtime, ATaskHoldingTheLastReferenceToItsRuntimeEndsIt)
{
    // The task's end ends the runtime on the task's own thread, which must then touch nothing of
    // the runtime it ran on (the sanitizers catch a use after free here).
    for (int i = 0; i < 20; ++i) {
        auto runtime = std::make_shared<framework::Runtime>(1, 1);
        std::promise<void> released;
        std::shared_future<void> released_future = released.get_future().share();
        std::promise<void> ran;
        runtime->spawn([keep = runtime, released_future, &ran] {
            released_future.wait();
            ran.set_value();
        });
        // After reset, only the task's capture keeps the runtime alive; releasing the future lets
        // the task finish and drop that last reference, so the runtime is destroyed on its own
        // task thread.
        runtime.reset();
        released.set_value();
        ran.get_future().get();
    }
}
