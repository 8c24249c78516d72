#include "framework/core/runtime.hpp"

namespace framework {

WorkerPool::WorkerPool(std::size_t max_threads) : m_state(std::make_shared<State>())
{
    m_state->max_threads = max_threads == 0 ? 1 : max_threads;
}

WorkerPool::~WorkerPool()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        threads = std::move(m_threads);
    }
    m_state->wake.notify_all();
    for (std::thread& t : threads) {
        // A job may hold the last reference to whatever owns this pool; it cannot wait for itself.
        // Its thread goes on with the shared state alone and ends once the queue is empty.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

void WorkerPool::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
        if (m_state->idle < m_state->jobs.size() && m_threads.size() < m_state->max_threads)
            m_threads.emplace_back([state = m_state] { work(state); });
    }
    m_state->wake.notify_one();
}

void WorkerPool::work(const std::shared_ptr<State>& state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        ++state->idle;
        state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
        --state->idle;
        if (state->jobs.empty())
            return; // stopping, and nothing left to run
        std::function<void()> job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job answers for itself; one that throws must not take the pool down with it.
        }
        // Ending the job may end the pool itself (see ~WorkerPool); only the shared state is used after.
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
