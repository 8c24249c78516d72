#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace framework {

// A pool of threads that run posted jobs in arrival order. Threads are started only when a job
// finds every existing thread busy, up to `max_threads`; ending the pool runs the jobs already
// posted and then joins every thread.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t max_threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job);

private:
    // Shared with every worker thread, so that a worker whose own job ended the pool (the job held
    // the last reference to the pool's owner) still has its queue to look at afterwards.
    struct State {
        std::size_t max_threads;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        std::size_t idle { 0 };
        bool stopping { false };
    };
    static void work(const std::shared_ptr<State>&);

    std::shared_ptr<State> m_state;
    std::vector<std::thread> m_threads; // touched only under m_state->mutex
};

// The result of a blocking part: its value, or the exception that ended it abnormally.
template <typename T>
class JoinHandle {
public:
    explicit JoinHandle(std::future<T> future) : m_future(std::move(future)) {}

    std::expected<T, std::exception_ptr> join()
    {
        try {
            if constexpr (std::is_void_v<T>) {
                m_future.get();
                return {};
            } else {
                return m_future.get();
            }
        } catch (...) {
            return std::unexpected(std::current_exception());
        }
    }

private:
    std::future<T> m_future;
};

// The application's asynchronous runtime: tasks (command bodies) run on one pool, and the blocking
// parts they wait for run on a second, larger pool, so that tasks waiting on blocking parts can never
// take every thread the blocking parts need. Nothing here ever runs on the windowing thread.
class Runtime {
public:
    Runtime(std::size_t task_threads, std::size_t blocking_threads);

    // Starts a task. An exception escaping it is dropped: a task answers its caller itself.
    void spawn(std::function<void()> task);

    template <typename F>
    auto spawn_blocking(F&& work) -> JoinHandle<std::invoke_result_t<std::decay_t<F>>>
    {
        using T = std::invoke_result_t<std::decay_t<F>>;
        auto job = std::make_shared<std::packaged_task<T()>>(std::forward<F>(work));
        JoinHandle<T> handle(job->get_future());
        m_blocking.post([job] { (*job)(); });
        return handle;
    }

private:
    // Declared in this order so that tasks (which may still post blocking parts) end first.
    WorkerPool m_blocking;
    WorkerPool m_tasks;
};

} // namespace framework
