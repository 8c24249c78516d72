#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/src/updates/hub_update.hpp"
#include "app/src/updates/operation_gate.hpp"
#include "app/src/updates/update_error.hpp"
#include "framework/core/fair_mutex.hpp"

namespace orvane_hub::updates {

// Why a check is made. Only memo reuse depends on it.
enum class CheckReason { Automatic, Online, Manual };

// "automatic", "online" and "manual", exactly; anything else is none.
std::optional<CheckReason> parse_reason(std::string_view text);

using Instant = std::chrono::steady_clock::time_point;
using Clock = std::function<Instant()>;

// The last fresh check: when it started and what it found.
template <typename T>
struct Memo {
    std::optional<Instant> started_at;
    std::optional<std::expected<T, UpdateError>> outcome;
};

// One check at a time, waiters served in arrival order, and the memo of the last one. Hub-update
// installation holds it for its whole run. The clock is the monotonic clock, or a test's.
template <typename T>
struct CheckStateOf {
    framework::FairMutex mutex;
    Memo<T> memo;
    Clock clock { [] { return std::chrono::steady_clock::now(); } };
};

using CheckState = CheckStateOf<std::optional<HubUpdate>>;

// Runs `check` under the state's lock unless the gate is taken (OPERATIONS_BUSY, memo untouched) or
// the memo may answer for `reason`: an automatic request while the last fresh check is younger than
// 30 whole seconds, an online or manual one when that check started at or after `requested`.
template <typename T, typename Check>
std::expected<T, UpdateError> serialized_check(CheckStateOf<T>& state, Instant requested, CheckReason reason,
                                               const OperationGate& gate, Check&& check)
{
    std::lock_guard lock(state.mutex);
    if (gate.busy())
        return std::unexpected(UpdateError::OPERATIONS_BUSY);

    Memo<T>& memo = state.memo;
    if (memo.started_at && memo.outcome) {
        const bool reusable = reason == CheckReason::Automatic
            ? std::chrono::duration_cast<std::chrono::seconds>(state.clock() - *memo.started_at).count() < 30
            : *memo.started_at >= requested;
        if (reusable)
            return *memo.outcome;
    }

    memo.started_at = state.clock();
    std::expected<T, UpdateError> result = check();
    if (!result && result.error() == UpdateError::OPERATIONS_BUSY)
        memo.started_at.reset(); // the next check of any reason is a fresh one
    else
        memo.outcome = result;
    return result;
}

} // namespace orvane_hub::updates
