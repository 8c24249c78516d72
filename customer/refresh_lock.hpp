#pragma once

#include <atomic>
#include <mutex>
#include <optional>

namespace customer {

// The lock that covers every change of the stored session, so that two operations that need a token
// at once never refresh twice with the same refresh token. It is marked broken when an exception
// leaves it while it is held; the mark is never cleared. A broken lock refuses sign-in and token
// requests (which would build on a session of unknown state) but still lets sign-out and forget
// take it, so that the customer can always end the session.
class RefreshLock {
public:
    enum class WhenBroken { Refuse, Proceed };

    // Owns the lock until destroyed; marks it broken when destroyed by an exception unwinding.
    class Held {
    public:
        Held(Held&& other) noexcept;
        Held& operator=(Held&&) = delete;
        ~Held();

    private:
        friend class RefreshLock;
        Held(RefreshLock& lock, std::unique_lock<std::mutex> guard) noexcept;
        RefreshLock* m_lock;
        std::unique_lock<std::mutex> m_guard;
        int m_exceptions;
    };

    constexpr RefreshLock() noexcept = default;
    RefreshLock(const RefreshLock&) = delete;
    RefreshLock& operator=(const RefreshLock&) = delete;

    // Waits for the lock. None when it is broken and `when_broken` is Refuse.
    std::optional<Held> take(WhenBroken when_broken);

    bool broken() const noexcept { return m_broken.load(); }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_broken { false };
};

// The process-wide session lock.
extern RefreshLock REFRESH;

} // namespace customer
