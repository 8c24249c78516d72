/*
 * A ticket lock. Callers take numbered tickets in arrival order, and whoever holds the number
 * being served owns the lock. Unlocking advances that number and wakes all waiters, so the next
 * ticket can go.
 */
#include "framework/core/fair_mutex.hpp"

namespace framework {

void FairMutex::lock()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = m_next_ticket++;
    m_turn.wait(lock, [&] { return m_serving == ticket; });
}

bool FairMutex::try_lock()
{
    std::lock_guard lock(m_mutex);
    // Succeeds only when no one holds or waits, so it never jumps the line.
    if (m_serving != m_next_ticket)
        return false;
    ++m_next_ticket;
    return true;
}

void FairMutex::unlock()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_serving;
    }
    m_turn.notify_all();
}

std::uint64_t FairMutex::waiting()
{
    std::lock_guard lock(m_mutex);
    const std::uint64_t taken = m_next_ticket - m_serving;
    // With tickets 5, 6 and 7 taken and 5 served, taken is 3, so two wait; taken is 0 when no one
    // holds the lock.
    return taken == 0 ? 0 : taken - 1;
}

} // namespace framework
