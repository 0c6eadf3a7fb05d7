/*
 * Checks that a pause freezes guest time, queued audio, waiting threads and controller input
 * together, and that a resume picks up where they stopped. The tests move a fake host clock by
 * hand and switch two independent pause requests, user and suspended, on the one process-wide
 * session. The fixture installs the clock but resets nothing else, so exact totals count on a
 * session that has not been paused before.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "desktop/game/host_requests.h"
#include "desktop/session.h"
#include "guestos/threads.h"
#include "libvrt/src/game_registry.h"

namespace vorn::desktop {
namespace {

// Nanoseconds. It moves only when a test adds to it, so each interval is exact.
std::atomic<int64_t> fake_now{1'000'000'000};
int64_t read_fake_now() { return fake_now.load(); }

class PauseClock : public ::testing::Test {
protected:
    // The session reference is bound before this body runs, although it is declared below.
    PauseClock() { session.steady_now = read_fake_now; }
    Session& session = Session::instance();
};

// Runs 1 s, pauses 5 s, runs 2 s, suspends 3 s: the guest clock gains 3 s and the paused total is
// 8 s.
TEST_F(PauseClock, StandsStillWhilePausedAndPausesAddUp) {
    const int64_t start = session.guest_clock();
    fake_now += 1'000'000'000;
    session.set_user_paused(true);
    fake_now += 5'000'000'000;
    EXPECT_EQ(session.guest_clock(), start + 1'000'000'000);
    session.set_user_paused(false);
    EXPECT_EQ(session.guest_clock(), start + 1'000'000'000);
    fake_now += 2'000'000'000;
    session.set_suspended(true);
    fake_now += 3'000'000'000;
    session.set_suspended(false);
    EXPECT_EQ(session.guest_clock(), start + 3'000'000'000);
    EXPECT_EQ(session.paused_total_ns, 8'000'000'000);
}

TEST_F(PauseClock, PausedWhileEitherRequestHoldsAndOneDiscontinuityPerChange) {
    const uint64_t epoch = vorn::audio::timing_epoch();
    session.set_user_paused(true);
    session.set_suspended(true);
    // The suspension still holds, so the combined flag stays set and the epoch must not move.
    session.set_user_paused(false);
    EXPECT_TRUE(session.paused_mirror.load());
    EXPECT_FALSE(session.user_paused_mirror.load());
    EXPECT_EQ(vorn::audio::timing_epoch(), epoch + 1) << "one audio discontinuity per change";
    session.set_suspended(false);
    EXPECT_FALSE(session.paused_mirror.load());
    EXPECT_EQ(vorn::audio::timing_epoch(), epoch + 2);
}

TEST_F(PauseClock, QueuedAudioDoesNotPlayOnWhilePaused) {
    const std::vector<int16_t> dma(2 * 800);
    vorn::audio::queue_samples(dma.data(), dma.size());
    vorn::audio::queue_samples(dma.data(), dma.size());
    // 10 ms at 48000 Hz plays 480 of the 1600 queued frames, which leaves 1120.
    fake_now += 10'000'000;
    session.set_user_paused(true);
    const uint32_t remaining = vorn::audio::frames_remaining();
    EXPECT_EQ(remaining, 1600u - 480);
    fake_now += 5'000'000'000;
    EXPECT_EQ(vorn::audio::ai_status(), 0xC0000000u);
    EXPECT_EQ(vorn::audio::frames_remaining(), remaining);
    session.set_user_paused(false);
    EXPECT_EQ(vorn::audio::frames_remaining(), remaining);
    // Together with the 10 ms before the pause this makes 16,666,667 ns, just past the 800 frames
    // of the first buffer.
    fake_now += 6'666'667;
    EXPECT_EQ(vorn::audio::ai_status(), 0x40000000u) << "the first DMA ends 16.67 ms of guest time after it began";
}

TEST_F(PauseClock, GateBlocksUntilResume) {
    session.set_user_paused(true);
    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        session.pass_pause_gate();
        passed = true;
    });
    // Gives the waiter time to reach the gate. A slow start cannot fail the check, since the flag
    // is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(passed.load());
    session.set_user_paused(false);
    waiter.join();
    EXPECT_TRUE(passed.load());
}

// The suspension is never lifted, so the exception is the hook thread's only way out. It must be
// caught inside the thread, or std::terminate would end the test program.
TEST_F(PauseClock, GuestHookPrologueThrowsOnceTheRuntimeExits) {
    session.set_suspended(true);
    std::atomic<bool> terminated{false};
    std::thread hook([&] {
        try {
            session.enter_guest_hook();
        } catch (const guestos::thread_terminated&) {
            terminated = true;
        }
    });
    session.fail("stop");
    hook.join();
    EXPECT_TRUE(terminated.load());
}

TEST_F(PauseClock, PausingDropsInputAndPendingRequestsButNotADirectCursorMove) {
    for (ControllerInput& port : session.controllers) {
        port.buttons = 0x8000;
        port.stick_x = 0.5f;
        port.stick_y = -0.5f;
    }
    game::minimap_jump_request().pending = true;
    game::cursor_pick_request().pending = true;
    // Nonzero markers show whether a pause resets the field: 7 must become 0, while the 9 below
    // must survive.
    game::cursor_pick_request().applied_field = 7;
    game::direct_cursor_request().pending = true;
    game::direct_cursor_request().applied_field = 9;

    session.set_user_paused(true);

    for (const ControllerInput& port : session.controllers) {
        EXPECT_EQ(port.buttons.load(), 0u);
        EXPECT_EQ(port.stick_x.load(), 0.0f);
        EXPECT_EQ(port.stick_y.load(), 0.0f);
    }
    EXPECT_FALSE(game::minimap_jump_request().pending);
    EXPECT_FALSE(game::cursor_pick_request().pending);
    EXPECT_EQ(game::cursor_pick_request().applied_field.load(), 0u);
    EXPECT_TRUE(game::direct_cursor_request().pending);
    EXPECT_EQ(game::direct_cursor_request().applied_field.load(), 9u);
}

// Clearing belongs to the start of a pause, so what arrives during it is still there after the
// resume.
TEST_F(PauseClock, ResumingLeavesInputAlone) {
    session.set_user_paused(true);
    session.controllers[0].buttons = 0x1000;
    game::minimap_jump_request().pending = true;
    session.set_user_paused(false);
    EXPECT_EQ(session.controllers[0].buttons.load(), 0x1000u);
    EXPECT_TRUE(game::minimap_jump_request().pending);
}

}  // namespace
}  // namespace vorn::desktop
