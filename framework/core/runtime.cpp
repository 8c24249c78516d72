#include "framework/core/runtime.hpp"

namespace framework {

WorkerPool::WorkerPool(std::size_t max_threads) : m_max_threads(max_threads == 0 ? 1 : max_threads) {}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) {
        // A job may hold the last reference to whatever owns this pool; it cannot wait for itself.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

void WorkerPool::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_idle < m_jobs.size() && m_threads.size() < m_max_threads)
            m_threads.emplace_back([this] { work(); });
    }
    m_wake.notify_one();
}

void WorkerPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        --m_idle;
        if (m_jobs.empty())
            return; // stopping, and nothing left to run
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job answers for itself; one that throws must not take the pool down with it.
        }
        job = nullptr;
        lock.lock();
    }
}

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : m_blocking(blocking_threads), m_tasks(task_threads)
{
}

void Runtime::spawn(std::function<void()> task)
{
    m_tasks.post(std::move(task));
}

} // namespace framework
