#pragma once

#include <atomic>
#include <memory>
#include <optional>

namespace orvane_hub::updates {

// Lets one long operation that changes installed software run at a time: a plug-in install or a
// hub-update installation. Nobody waits for it; a second taker is refused at once, and update checks
// only look at it. There is no owner record: the flag does not say who holds it.
class OperationGate {
public:
    // Held by a taker for the whole of its operation; its end clears the gate, on every path.
    class Guard {
    public:
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard()
        {
            if (m_busy)
                m_busy->store(false);
        }

    private:
        friend class OperationGate;
        explicit Guard(std::shared_ptr<std::atomic<bool>> busy) noexcept : m_busy(std::move(busy)) {}
        std::shared_ptr<std::atomic<bool>> m_busy;
    };

    // One compare-and-set from free to taken; nothing when the gate is already taken.
    std::optional<Guard> take() const
    {
        bool expected = false;
        if (!m_busy->compare_exchange_strong(expected, true))
            return std::nullopt;
        return Guard(m_busy);
    }

    // A plain read, which may be outdated at once.
    bool busy() const noexcept { return m_busy->load(); }

private:
    std::shared_ptr<std::atomic<bool>> m_busy { std::make_shared<std::atomic<bool>>(false) };
};

} // namespace orvane_hub::updates
