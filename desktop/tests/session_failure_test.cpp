#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "desktop/session.h"
#include "libvrt/src/runtime_flags.h"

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
    session.fail("gone");
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(session.paused_mirror.load());  // still paused; the stop released the waits
}

}  // namespace
}  // namespace vorn::desktop
