/*
 * Spreads a list of commands over several threads that share one Batch. Each worker claims the
 * next index from an atomic counter, runs that command and records its exit code under a mutex. A
 * non-zero code or an exception sets a stop flag, which workers read before starting another
 * command. The result is read only after the threads have been joined.
 */
#include "setup/batch_runner.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

namespace vorn::setup {

namespace {

class Batch {
public:
    Batch(const CommandRunner& runner, const std::vector<Command>& commands, const BatchProgress& progress)
        : runner_(runner), commands_(commands), progress_(progress) {}

    void work() {
        for (;;) {
            // fetch_add hands each index to one worker, so no command runs twice.
            const std::uint64_t index = next_.fetch_add(1);
            if (index >= commands_.size() || stop_.load()) return;
            try {
                const int code = runner_(commands_[index]);
                record(static_cast<std::size_t>(index), code);
            } catch (...) {
                fail_with(std::current_exception());
                return;
            }
        }
    }

    // Also used when a worker thread cannot be started.
    void fail_with(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        // The first exception is kept; later ones are dropped.
        if (!error_) error_ = error;
        stop_.store(true);
    }

    BatchResult finish() {
        if (error_) std::rethrow_exception(error_);
        return result_;
    }

private:
    void record(std::size_t index, int code) {
        std::lock_guard lock(mutex_);
        if (code != 0) {
            // Commands can finish out of order: if index 5 fails and then index 3, index 3
            // replaces it.
            if (result_.ok || index < result_.failed_index) {
                result_.ok = false;
                result_.failed_index = index;
                result_.exit_code = code;
            }
            stop_.store(true);
        }
        if (progress_) {
            const unsigned long long done = ++finished_;
            // Called with the mutex held, so calls never overlap and the count rises by one each
            // time.
            progress_(done, commands_.size());
        }
    }

    const CommandRunner& runner_;
    const std::vector<Command>& commands_;
    const BatchProgress& progress_;
    std::atomic<std::uint64_t> next_{0};
    std::atomic<std::uint64_t> finished_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::exception_ptr error_;
    BatchResult result_;
};

}  // namespace

BatchResult run_batch(const CommandRunner& runner, const std::vector<Command>& commands, unsigned int jobs,
                      const BatchProgress& progress) {
    Batch batch(runner, commands, progress);
    const std::size_t smaller = std::min<std::size_t>(jobs, commands.size());
    // 8 jobs and 3 commands give 3 workers, two of them new threads; 0 jobs still gives 1.
    const std::size_t workers = (commands.size() >= 2 && smaller >= 2) ? smaller : 1;

    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    try {
        for (std::size_t k = 0; k + 1 < workers; ++k) threads.emplace_back([&batch] { batch.work(); });
    } catch (...) {
        // Threads already started must still be joined, so the error is stored and finish()
        // rethrows it.
        batch.fail_with(std::current_exception());
    }
    batch.work();
    for (std::thread& thread : threads) thread.join();
    return batch.finish();
}

}  // namespace vorn::setup
