#include "app/src/updates/check_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane_hub::updates {
namespace {

using namespace std::chrono_literals;
using Result = std::expected<int, UpdateError>;

// A check state on a clock the test moves by hand.
struct Fixture {
    CheckStateOf<int> state;
    Instant now { std::chrono::steady_clock::time_point {} + 1000s };
    OperationGate gate;
    int checks { 0 };

    Fixture()
    {
        state.clock = [this] { return now; };
    }

    // Each fresh check answers 100 times its number, or `failure`.
    Result run(CheckReason reason, Instant requested, std::optional<UpdateError> failure = std::nullopt)
    {
        return serialized_check(state, requested, reason, gate, [&]() -> Result {
            ++checks;
            if (failure)
                return std::unexpected(*failure);
            return checks * 100;
        });
    }
    Result run(CheckReason reason) { return run(reason, now); }
};

TEST(SerializedCheck, MemoReuseByReasonAndAge)
{
    struct Case {
        const char* name;
        CheckReason reason;
        std::chrono::milliseconds since_check; // how long after the stored check the request comes
        std::chrono::milliseconds requested_before_check; // request time relative to the stored start
        bool reused;
    };
    const Case cases[] = {
        { "automatic 10 s after", CheckReason::Automatic, 10s, 0ms, true },
        { "automatic 29.999 s after", CheckReason::Automatic, 29999ms, 0ms, true },
        { "automatic 30.000 s after", CheckReason::Automatic, 30000ms, 0ms, false },
        { "automatic a day after", CheckReason::Automatic, 24h, 0ms, false },
        { "manual requested at the same instant", CheckReason::Manual, 0ms, 0ms, true },
        { "manual requested before the check started", CheckReason::Manual, 1s, 1ms, true },
        { "manual requested after the check started", CheckReason::Manual, 1ms, -1ms, false },
        { "online requested before the check started", CheckReason::Online, 5s, 1s, true },
        { "online requested after the check started", CheckReason::Online, 1s, -1s, false },
    };
    for (const Case& c : cases) {
        Fixture f;
        const Instant started = f.now;
        ASSERT_TRUE(f.run(CheckReason::Manual).has_value());
        f.now = started + c.since_check;
        const Result second = f.run(c.reason, started - c.requested_before_check);
        EXPECT_EQ(f.checks == 1, c.reused) << c.name;
        EXPECT_EQ(*second, c.reused ? 100 : 200) << c.name;
    }
}

TEST(SerializedCheck, AFailedCheckIsReusedLikeASuccessfulOne)
{
    Fixture f;
    EXPECT_EQ(f.run(CheckReason::Automatic, f.now, UpdateError::UNAVAILABLE).error(), UpdateError::UNAVAILABLE);
    f.now += 10s;
    EXPECT_EQ(f.run(CheckReason::Automatic).error(), UpdateError::UNAVAILABLE);
    EXPECT_EQ(f.checks, 1);
}

TEST(SerializedCheck, GateTakenBeforeTheCheckLeavesTheMemoAlone)
{
    Fixture f;
    ASSERT_TRUE(f.run(CheckReason::Manual).has_value());
    const auto started = f.state.memo.started_at;
    auto guard = f.gate.take();
    f.now += 60s;
    EXPECT_EQ(f.run(CheckReason::Automatic).error(), UpdateError::OPERATIONS_BUSY);
    EXPECT_EQ(f.checks, 1);
    EXPECT_EQ(f.state.memo.started_at, started);
    EXPECT_EQ(**f.state.memo.outcome, 100);
}

TEST(SerializedCheck, BusyFromTheCheckClearsTheStartSoTheNextCheckIsFresh)
{
    Fixture f;
    ASSERT_TRUE(f.run(CheckReason::Manual).has_value());
    f.now += 1s;
    EXPECT_EQ(f.run(CheckReason::Manual, f.now, UpdateError::OPERATIONS_BUSY).error(),
              UpdateError::OPERATIONS_BUSY);
    EXPECT_FALSE(f.state.memo.started_at.has_value());
    EXPECT_EQ(**f.state.memo.outcome, 100) << "the old result stays, never reused";
    f.now += 1s;
    EXPECT_EQ(*f.run(CheckReason::Automatic), 300) << "an automatic check right after must be fresh";
}

TEST(SerializedCheck, QueuedRequestsRunInArrivalOrderAndShareOneFreshCheck)
{
    // A running automatic check holds the state; two manual requests arrive while it runs. The first
    // runs its own fresh check (the running one started before it), the second reuses that one.
    Fixture f;
    f.state.clock = [] { return std::chrono::steady_clock::now(); };
    std::latch running(1), release(1);
    // Which queued request ran the fresh check: in arrival order it is the first; the second finds
    // that check fresh enough. (When each thread returns says nothing: it may be descheduled.)
    std::atomic<int> ran_by { -1 };
    std::atomic<int> fresh { 0 };

    std::thread first([&] {
        (void)serialized_check(f.state, f.state.clock(), CheckReason::Automatic, f.gate, [&] {
            running.count_down();
            release.wait();
            return Result(++fresh);
        });
    });
    running.wait();
    std::vector<std::thread> queued;
    std::vector<Result> results(2, Result(0));
    for (int i = 0; i < 2; ++i) {
        const Instant requested = f.state.clock();
        queued.emplace_back([&, i, requested] {
            results[std::size_t(i)] = serialized_check(f.state, requested, CheckReason::Manual, f.gate, [&, i] {
                ran_by = i;
                return Result(++fresh);
            });
        });
        // The next request comes only once this one waits in line.
        while (f.state.mutex.waiting() != std::uint64_t(i + 1))
            std::this_thread::yield();
    }
    release.count_down();
    first.join();
    for (auto& t : queued)
        t.join();
    EXPECT_EQ(fresh.load(), 2) << "one running check, one fresh check for both queued requests";
    EXPECT_EQ(*results[0], 2);
    EXPECT_EQ(*results[1], 2);
    EXPECT_EQ(ran_by.load(), 0) << "the request that arrived first is served first";
}

TEST(CheckReason, OnlyTheThreeExactWords)
{
    EXPECT_EQ(parse_reason("automatic"), CheckReason::Automatic);
    EXPECT_EQ(parse_reason("online"), CheckReason::Online);
    EXPECT_EQ(parse_reason("manual"), CheckReason::Manual);
    for (const char* other : { "", "Manual", "AUTOMATIC", "online ", "periodic" })
        EXPECT_FALSE(parse_reason(other).has_value()) << other;
}

} // namespace
} // namespace orvane_hub::updates
