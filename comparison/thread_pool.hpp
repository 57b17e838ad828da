// The worker pool of the parallel RMSD filter: Boost's thread pool behind the two calls the
// filter makes, with a future per task that carries the task's exception.
#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <future>
#include <utility>

namespace molvex {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t workers) : pool(workers) {}
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // Boost's own destructor would drop the tasks still queued; joining first runs every one.
    ~ThreadPool() { pool.join(); }

    // Runs `task` on a worker; the future is fulfilled when it returns and holds the exception
    // that escapes it otherwise.
    template <class Task>
    std::future<void> submit_task(Task task) {
        std::packaged_task<void()> packaged(std::move(task));
        std::future<void> future = packaged.get_future();
        boost::asio::post(pool, std::move(packaged));
        return future;
    }

private:
    boost::asio::thread_pool pool;
};

}  // namespace molvex
