/*
 * Defines the process-wide session lock and its holder. take waits for the mutex, then refuses
 * only when asked to and the broken flag is set. Held keeps the lock and records the
 * uncaught-exception count at its creation, so its destructor can tell an unwinding exit from a
 * normal one.
 */
#include "customer/refresh_lock.hpp"

#include <exception>

namespace customer {

constinit RefreshLock REFRESH;

RefreshLock::Held::Held(RefreshLock& lock, std::unique_lock<std::mutex> guard) noexcept
    : m_lock(&lock)
    , m_guard(std::move(guard))
    , m_exceptions(std::uncaught_exceptions())
{
}

RefreshLock::Held::Held(Held&& other) noexcept
    : m_lock(other.m_lock)
    , m_guard(std::move(other.m_guard))
    , m_exceptions(other.m_exceptions)
{
}

RefreshLock::Held::~Held()
{
    if (m_guard.owns_lock() && std::uncaught_exceptions() > m_exceptions)
        m_lock->m_broken.store(true);
}

std::optional<RefreshLock::Held> RefreshLock::take(WhenBroken when_broken)
{
    std::unique_lock guard(m_mutex);
    if (when_broken == WhenBroken::Refuse && m_broken.load())
        return std::nullopt;
    return Held(*this, std::move(guard));
}

} // namespace customer
