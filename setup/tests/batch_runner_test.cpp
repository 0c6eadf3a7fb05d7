/*
 * Tests run_batch with fake runners that return exit codes instead of starting programs. Each
 * command carries its index as its first argument, so a runner can choose its result or record the
 * order by command. Signal and Gate force a chosen interleaving between workers, and their
 * ten-second limits keep a missed meeting from hanging the test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "setup/batch_runner.h"

namespace vorn::setup {
namespace {

// Commands whose first argument is their index, so a fake runner knows which it got.
std::vector<Command> numbered(std::size_t count) {
    std::vector<Command> commands;
    for (std::size_t k = 0; k < count; ++k) commands.push_back({.program = "cc", .args = {std::to_string(k)}});
    return commands;
}

std::size_t index_of(const Command& command) { return std::stoul(command.args.at(0)); }

// A condition a fake command can wait for without hanging the test forever.
class Signal {
public:
    // The flag is set under the mutex and stays set, so a wait that begins after the raise returns
    // at once.
    void raise() {
        std::lock_guard lock(mutex_);
        raised_ = true;
        changed_.notify_all();
    }
    // Returns false when ten seconds pass without a raise. The predicate keeps a spurious wake-up
    // from ending the wait early.
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// Waits until `count` callers have arrived (or ten seconds have passed).
class Gate {
public:
    explicit Gate(int count) : left_(count) {}
    // With Gate(4), the first three arrivals leave 3, 2 and 1 and wait; the fourth leaves 0 and
    // wakes them. The count never rises again, so later callers pass straight through.
    bool arrive_and_wait() {
        std::unique_lock lock(mutex_);
        if (--left_ <= 0) changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return left_ <= 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int left_;
};

TEST(BatchRunner, EmptyListRunsNothing) {
    // The runner and the progress callback share this counter, so a final 0 proves that neither
    // was called.
    int calls = 0;
    const BatchResult result = run_batch([&](const Command&) { return ++calls; }, {}, 4,
                                         [&](unsigned long long, unsigned long long) { ++calls; });
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.failed_index, 0u);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(calls, 0);
}

TEST(BatchRunner, OneWorkerRunsInOrderOnTheCallerAndStopsAtTheFirstFailure) {
    // A job count of 0 must behave like 1.
    for (unsigned jobs : {0u, 1u}) {
        std::vector<std::size_t> order;
        std::set<std::thread::id> threads;
        const BatchResult result = run_batch(
            [&](const Command& command) {
                threads.insert(std::this_thread::get_id());
                order.push_back(index_of(command));
                // Exit code 9 at index 2 has to end the batch, so commands 3 and 4 never enter the
                // order list.
                return index_of(command) == 2 ? 9 : 0;
            },
            numbered(5), jobs, nullptr);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failed_index, 2u);
        EXPECT_EQ(result.exit_code, 9);
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
        EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
    // One command and many jobs: still no thread.
    std::thread::id seen;
    run_batch([&](const Command&) { seen = std::this_thread::get_id(); return 0; }, numbered(1), 8, nullptr);
    EXPECT_EQ(seen, std::this_thread::get_id());
}

TEST(BatchRunner, TenCommandsOnFourJobsUseThreeExtraThreadsAndReportEveryCompletion) {
    // Opens only when four commands are inside the runner at the same moment. With fewer workers
    // the arrivals time out and return 99, which fails the batch.
    Gate all_workers(4);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<unsigned long long> done_values;
    const BatchResult result = run_batch(
        [&](const Command& command) {
            {
                // The runner is called from several threads at once, so the set needs a lock.
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            // The first four commands only finish once four workers run at once.
            if (index_of(command) < 4 && !all_workers.arrive_and_wait()) return 99;
            return 0;
        },
        numbered(10), 4,
        [&](unsigned long long done, unsigned long long total) {
            EXPECT_EQ(total, 10u);
            // No lock is taken here: the test relies on progress calls coming one at a time, with
            // a rising count.
            done_values.push_back(done);
        });
    EXPECT_TRUE(result.ok);
    // Four threads are the caller, checked on the next line, plus three extra ones.
    EXPECT_EQ(threads.size(), 4u);
    EXPECT_TRUE(threads.count(std::this_thread::get_id()));
    EXPECT_EQ(done_values, (std::vector<unsigned long long>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(BatchRunner, ReportsTheLowestFailingIndexNotTheFirstInTime) {
    Signal five_failed;
    std::mutex mutex;
    std::vector<std::size_t> ran;
    const BatchResult result = run_batch(
        [&](const Command& command) {
            const std::size_t index = index_of(command);
            {
                std::lock_guard lock(mutex);
                ran.push_back(index);
            }
            // Command 3 is held until 5 has failed, so 5 fails first in time while 3 has the lower
            // index. A result of 100 would mean that 5 never ran while 3 was waiting.
            if (index == 3) return five_failed.wait() ? 3 : 100;
            if (index == 5) {
                five_failed.raise();
                return 5;
            }
            return 0;
        },
        numbered(10), 2, nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failed_index, 3u);
    EXPECT_EQ(result.exit_code, 3);
    // The bound is 6 rather than 5, which tolerates one more command being started around the time
    // of the failure.
    for (std::size_t index : ran) EXPECT_LE(index, 6u) << "no command starts after the failure was seen";
}

TEST(BatchRunner, RethrowsTheRunnersExceptionAfterEveryStartedCommandFinished) {
    Signal thrown;
    std::atomic<bool> slow_finished{false};
    const auto call = [&] {
        run_batch(
            [&](const Command& command) -> int {
                switch (index_of(command)) {
                case 0:
                    // Command 0 goes on only once 1 is about to throw, then sleeps. If run_batch
                    // rethrew without waiting for it, slow_finished would most likely still be
                    // false at the check below.
                    thrown.wait();
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    slow_finished = true;
                    return 0;
                case 1:
                    thrown.raise();
                    throw std::runtime_error("Cannot start cc");
                default:
                    // Should command 2 start at all, its exit code 4 must not replace the
                    // exception.
                    return 4;
                }
            },
            numbered(3), 2, nullptr);
    };
    try {
        call();
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot start cc");
    }
    EXPECT_TRUE(slow_finished);
}

TEST(BatchRunner, OnlyOneOfTwoExceptionsReachesTheCaller) {
    Gate both(2);
    try {
        run_batch(
            [&](const Command& command) -> int {
                // Both commands are inside the runner before either throws. Which exception wins
                // depends on timing, so the check accepts either text.
                both.arrive_and_wait();
                throw std::runtime_error("failure " + command.args.at(0));
            },
            numbered(2), 2, nullptr);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_TRUE(text == "failure 0" || text == "failure 1") << text;
    }
}

// Calling an empty std::function throws bad_function_call, and run_batch has to pass that on like
// an exception from the runner itself.
TEST(BatchRunner, EmptyRunnerIsAnException) {
    EXPECT_THROW(run_batch(CommandRunner{}, numbered(3), 2, nullptr), std::bad_function_call);
}

}  // namespace
}  // namespace vorn::setup
