#include "core/ThreadPool.h"

ThreadPool::ThreadPool(std::size_t threads)
{
    workers.reserve(threads);
    try {
        for (std::size_t i = 0; i < threads; ++i)
            workers.emplace_back(&ThreadPool::work, this);
    } catch (...) {
        // A thread that cannot start must not leave the started ones
        // joinable (their destruction would terminate the process).
        finish();
        throw;
    }
}

ThreadPool::~ThreadPool()
{
    finish();
}

void ThreadPool::finish()
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        stop = true;
    }
    condition.notify_all();
    for (std::thread& worker : workers)
        if (worker.joinable())
            worker.join();
}

void ThreadPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            condition.wait(lock, [this] { return stop || !tasks.empty(); });
            if (stop && tasks.empty())
                return;
            task = std::move(tasks.front());
            tasks.pop();
        }
        task();
    }
}

std::size_t threadPoolSize(unsigned hardwareThreads)
{
    return hardwareThreads > 1 ? hardwareThreads - 1 : 1;
}
