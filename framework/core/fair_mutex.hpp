#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace framework {

// A mutex that serves its waiters in the order they arrived (a ticket lock), so a long line of
// callers cannot starve an early one. Meets the Lockable requirements for std::unique_lock.
class FairMutex {
public:
    void lock();
    bool try_lock();
    void unlock();
    // How many callers wait for their turn now (the holder not counted); for tests that line up
    // waiters in a known order.
    std::uint64_t waiting();

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_next_ticket { 0 };
    std::uint64_t m_serving { 0 };
};

} // namespace framework
