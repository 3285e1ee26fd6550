#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

// A fixed set of worker threads for the CPU-heavy jobs of one operation.
// Each job's result (or the exception it threw) comes back through the
// future that enqueue returns. The destructor runs every job queued before
// it, then joins the workers; it must not run on one of the pool's own
// workers.
class ThreadPool
{
public:
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The arguments are copied now; throws std::runtime_error once the pool
    // is being destroyed.
    template <typename F, typename... Args>
    auto enqueue(F&& f, Args&&... args) -> std::future<std::invoke_result_t<F, Args...>>;

private:
    void work();
    void finish();   // stops the pool once the queue is empty and joins

    std::vector<std::thread> workers;
    std::queue<std::function<void()>> tasks;
    std::mutex queueMutex;
    std::condition_variable condition;
    bool stop = false;
};

// Worker count for a pool: one less than the hardware threads, at least one
// (an unknown count, reported as 0, gives one).
std::size_t threadPoolSize(unsigned hardwareThreads = std::thread::hardware_concurrency());

template <typename F, typename... Args>
auto ThreadPool::enqueue(F&& f, Args&&... args) -> std::future<std::invoke_result_t<F, Args...>>
{
    using Result = std::invoke_result_t<F, Args...>;
    auto task = std::make_shared<std::packaged_task<Result()>>(
        std::bind(std::forward<F>(f), std::forward<Args>(args)...));
    std::future<Result> result = task->get_future();
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (stop)
            throw std::runtime_error("enqueue on stopped ThreadPool");
        tasks.emplace([task] { (*task)(); });
    }
    condition.notify_one();
    return result;
}
