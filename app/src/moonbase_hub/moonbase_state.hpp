#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// Store-side state shared by the install command and the cancel command.
namespace orvane_hub::moonbase_hub {

struct MoonbaseState {
    // Every install adds one when it starts and keeps the new value; every cancel adds one. An
    // install is cancelled once the counter differs from its own value, so a cancel sent while no
    // install runs is absorbed by the next install's own increment. Wraps at 2^64; never reset.
    std::atomic<std::uint64_t> cancel_counter { 0 };

    // The start of one install: one sequentially consistent increment; answers the run's own value.
    std::uint64_t start_install() noexcept { return cancel_counter.fetch_add(1) + 1; }
    // One cancel request.
    void cancel() noexcept { cancel_counter.fetch_add(1); }
};

// The cancellation test of one install: true once the counter has moved past the run's own value.
// One atomic load per call, so it may be asked at every chunk and from any thread.
inline std::function<bool()> cancelled(const MoonbaseState& state, std::uint64_t own_value)
{
    return [&state, own_value] { return state.cancel_counter.load() != own_value; };
}

} // namespace orvane_hub::moonbase_hub
