/*
 * Checks how the session records a failure, ends the runtime and lets go of paused threads, also
 * when the process exits with the runtime still running. The tests share the one
 * Session::instance(), which keeps its first failure, so the first three each need a session with
 * none recorded yet.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "desktop/session.h"
#include "guestcore/runtime_flags.h"

namespace vorn::desktop {
namespace {

TEST(SessionFailure, NoFailureGivesAnEmptyText) { EXPECT_EQ(Session::instance().failure_message(), ""); }

TEST(SessionFailure, TheFirstFailureWinsAndEndsTheRuntime) {
    Session& session = Session::instance();
    session.fail("first");
    session.record_failure("second");
    EXPECT_EQ(session.failure_message(), "first");
    EXPECT_TRUE(vrt::runtime_exited.load());
    std::lock_guard lock(session.state_mutex);
    EXPECT_TRUE(session.stop_requested);
}

TEST(SessionFailure, AnEmptyMessageIsNamed) {
    Session& session = Session::instance();
    session.record_failure("");
    session.fail("later");
    EXPECT_EQ(session.failure_message(), "Runtime failure without a message");
}

// Each waiter adds to the count only after the pause gate lets it through.
TEST(SessionFailure, AFailureWhilePausedReleasesThePauseWaits) {
    Session& session = Session::instance();
    session.set_user_paused(true);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            session.pass_pause_gate();
            released.fetch_add(1);
        });
    }
    // Some waiters may not have reached the gate yet. The count must be 3 either way, so a thread
    // arriving after the failure has to pass too.
    session.fail("gone");
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(session.paused_mirror.load());  // still paused; the stop released the waits
}

// A runtime still running when the process exits is ended and joined by the
// session's destructor; a joinable thread left alone would abort the exit.
TEST(SessionExitDeathTest, TheSessionEndsAndJoinsItsRuntimeAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            vrt::runtime_exited.store(false);
            Session::instance().runtime_thread = std::thread([] {
                // Nothing in this thread sets the flag, so the text below appears only if
                // something else ends the runtime before the exit completes.
                while (!vrt::runtime_exited.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                std::fputs("runtime thread ended\n", stderr);
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "runtime thread ended");
}

}  // namespace
}  // namespace vorn::desktop
