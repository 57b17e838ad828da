// The worker pool of the parallel RMSD filter: Boost's task queue run by threads of our own, with
// a future per task that carries the task's exception.
#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace molvex {

// A worker could not be started (too many processes, no address space for its stack). The
// workers that were started have been stopped and joined.
class ThreadStartFailure : public std::system_error {
public:
    ThreadStartFailure(const std::system_error& cause, std::size_t started)
        : std::system_error(cause), started(started) {}
    std::size_t started;
};

class ThreadPool {
public:
    // Boost's own pool starts its threads in its constructor and, when one cannot be started,
    // waits forever for the ones that were. Our threads join Boost's queue one by one, so a
    // failed start can stop the queue and join the others.
    explicit ThreadPool(std::size_t workers) {
        threads.reserve(workers);
        try {
            for (std::size_t k = 0; k < workers; ++k)
                threads.emplace_back([this] { queue.attach(); });
        } catch (const std::system_error& error) {
            stop_started_workers();
            throw ThreadStartFailure(error, threads.size());
        } catch (...) {
            stop_started_workers();
            throw;
        }
    }
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // Every task submitted runs; then the workers leave the queue and are joined. (Boost's own
    // destructor would drop the tasks still queued.)
    ~ThreadPool() {
        queue.wait();
        join_workers();
    }

    // Runs `task` on a worker; the future is fulfilled when it returns and holds the exception
    // that escapes it otherwise.
    template <class Task>
    std::future<void> submit_task(Task task) {
        std::packaged_task<void()> packaged(std::move(task));
        std::future<void> future = packaged.get_future();
        boost::asio::post(queue, std::move(packaged));
        return future;
    }

private:
    // No threads of its own: it only holds the tasks until a worker attached to it runs them.
    boost::asio::thread_pool queue{0};
    std::vector<std::thread> threads;

    void join_workers() {
        for (std::thread& thread : threads) thread.join();
    }
    void stop_started_workers() {
        queue.stop();
        join_workers();
    }
};

}  // namespace molvex
