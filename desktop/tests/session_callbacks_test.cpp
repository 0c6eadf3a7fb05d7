// The runtime callbacks the desktop installs.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <thread>

#include <xmmintrin.h>

#include "audio/audio.h"
#include "desktop/desktop_renderer.h"
#include "desktop/runtime_callbacks.h"
#include "desktop/session.h"
#include "guestcore/guest_memory.h"
#include "guestos/errors.h"
#include "testing/kit/guest_test_kit.h"

namespace vorn::desktop {
namespace {

// Indexes count from 0, so 0 and 1 are the ports that exist. An absent port answers false and must
// leave the caller's variables as they were.
TEST(RuntimeCallbacks, ControllersOutsidePortsOneAndTwoAreAbsent) {
    Session& session = Session::instance();
    session.controllers[1].buttons = 0x1C000;  // only the low 16 bits reach the guest
    session.controllers[1].stick_x = 0.25f;
    session.controllers[1].stick_y = -1.0f;
    uint16_t buttons = 0xAAAA;
    float x = 9.0f;
    float y = 9.0f;
    EXPECT_TRUE(read_controller(1, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0xC000);
    EXPECT_EQ(x, 0.25f);
    EXPECT_EQ(y, -1.0f);
    // Covers both sides of the valid range. The outputs are refilled each round with values that
    // the earlier read did not give, so any write to them would show.
    for (int index : {2, 3, -1}) {
        buttons = 0xAAAA;
        x = 9.0f;
        y = 9.0f;
        EXPECT_FALSE(read_controller(index, &buttons, &x, &y));
        EXPECT_EQ(buttons, 0xAAAA);
        EXPECT_EQ(x, 9.0f);
        EXPECT_EQ(y, 9.0f);
        EXPECT_EQ(query_controller(index).device_kind, 0u);
    }
    EXPECT_EQ(query_controller(0).device_kind, 1u);
    EXPECT_EQ(query_controller(1).accessory_kind, 1u);
}

// On, on, off, on holds two changes from off to on; the repeated on must not count. The total is
// absolute, so it needs a session in which rumble has not run yet.
TEST(RuntimeCallbacks, RumbleCountsOffToOnEdgesOfPortOne) {
    Session& session = Session::instance();
    for (bool on : {true, true, false, true}) {
        set_rumble(0, on);
    }
    // Switching off the second port must not clear the flag, which follows the first port alone.
    set_rumble(1, false);
    EXPECT_EQ(session.rumble_starts.load(), 2u);
    EXPECT_TRUE(session.rumble_on.load());
}

TEST(RuntimeCallbacks, NewGuestThreadsComputeWithDenormals) {
    float result = 0.0f;
    // The floating-point control register belongs to each thread, so a separate thread keeps the
    // changed mode away from the other tests.
    std::thread guest([&] {
        // Bit 15 flushes denormal results to zero and bit 6 reads denormal inputs as zero. The
        // init call has to clear both.
        _mm_setcsr(_mm_getcsr() | (1u << 15) | (1u << 6));  // what a host thread might inherit
        init_guest_thread_fpu(nullptr, nullptr);
        // Volatile keeps the compiler from working out the division at build time, where the
        // thread's mode would play no part. Half of FLT_MIN is denormal, so flushing would turn it
        // into 0.
        volatile float smallest = FLT_MIN;
        result = smallest / 2.0f;
    });
    guest.join();
    EXPECT_EQ(result, FLT_MIN / 2.0f);
    // If this thread flushed denormals too, the comparison above could hold with zero on both
    // sides; this check rules that out.
    EXPECT_NE(result, 0.0f);
}

using GameInit = vorn::testing::GuestTest;

// The alias lends this test the guest memory and context under a suite name of its own.
TEST_F(GameInit, SetsTheBootWord) {
    init_guest_game(rdram, &ctx);
    EXPECT_EQ(vrt::read_u32(rdram, boot_word_address), 1u);
}

// The guest clock stands still unless a test moves it.
std::atomic<int64_t> fake_now{1'000'000'000};
// Local to this file, so it is a separate clock from the one of the same name in the pause tests.
int64_t read_fake_now() { return fake_now.load(); }

// The callbacks turn exceptions into a session failure instead of letting them reach the runtime
// that called them.
TEST(RuntimeCallbacks, AudioFailuresBecomeTheSessionFailure) {
    Session::instance().steady_now = read_fake_now;
    const std::vector<int16_t> dma(2 * 800);
    // The clock stands still, so nothing drains between calls: two buffers fill the queue and the
    // third overflows it.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NO_THROW(submit_audio_samples(dma.data(), static_cast<uint32_t>(dma.size()))) << k;
    }
    // This rate is invalid as well, but a later failure must not replace the message of the first.
    EXPECT_NO_THROW(set_audio_sample_rate(10));
    EXPECT_EQ(Session::instance().failure_message(), "AI two-buffer FIFO overflow") << "the first failure stays";
}

// Since the first failure stays, this test needs a session that has not failed yet.
TEST(RuntimeCallbacks, AnInvalidSampleRateBecomesTheSessionFailure) {
    EXPECT_NO_THROW(set_audio_sample_rate(999));
    EXPECT_EQ(Session::instance().failure_message(), "Invalid AI frequency");
}

// The session counts single samples and the audio side counts stereo frames, so one buffer of 1600
// samples is 800 frames.
TEST(RuntimeCallbacks, AudioSamplesReachTheAudioOutputAndTheSessionCounter) {
    Session::instance().steady_now = read_fake_now;
    const std::vector<int16_t> dma(2 * 800, 100);
    submit_audio_samples(dma.data(), static_cast<uint32_t>(dma.size()));
    EXPECT_EQ(Session::instance().samples.load(), 1600u);
    EXPECT_EQ(vorn::audio::ai_status(), 0x40000000u);
    EXPECT_EQ(vorn::audio::frames_remaining(), 800u);
    // The buffer is filled with 100, so every frame counts as nonzero.
    EXPECT_EQ(vorn::audio::take_timing().source_nonzero_frames, 800u);
    // The exact length is 16,666,666.67 ns, so the buffer must already count as finished at the
    // value rounded down.
    fake_now += 16'666'666;  // 800 frames at 48000 Hz
    EXPECT_EQ(vorn::audio::ai_status(), 0u);
    EXPECT_EQ(Session::instance().failure_message(), "");
}

TEST(RuntimeCallbacks, NonGraphicsMicrocodeIsRefused) {
    // EXPECT_THROW looks only at the type, so the inner catch compares the text and then throws
    // the exception on for the outer check.
    EXPECT_THROW(
        {
            try {
                no_rsp_microcode(nullptr);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Unresearched non-graphics RSP task (D-020)");
                throw;
            }
        },
        std::runtime_error);
}

// Each tick adds one to the field counter, the same counter the request handlers measure ages
// against.
TEST(RuntimeCallbacks, ViTicksAndErrorsReachTheSession) {
    on_vi_tick();
    on_vi_tick();
    EXPECT_EQ(Session::instance().vi_fields.load(), 2u);
    show_runtime_error("Failed to write to the save file");
    EXPECT_EQ(Session::instance().failure_message(), "Failed to write to the save file");
}

// A notice of the runtime (a failed save) is one warning line of the log
// and waits for the shell, leaving the game running; the oldest go once more
// are posted than the shell took.
TEST(RuntimeCallbacks, NoticesWaitForTheShellWithoutEndingTheGame) {
    // Installs the desktop's own callbacks, so the notice takes the whole way from the runtime
    // through the log to the session.
    guestos::set_error_callbacks(make_runtime_configuration().error_callbacks);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    guestos::report_runtime_notice("Could not save the game to /saves/vorn.fla: disk full");
    const std::string error_output = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "WARNING:VORN: Could not save the game to /saves/vorn.fla: disk full\n");
    EXPECT_EQ(error_output, "");
    Session& session = Session::instance();
    EXPECT_EQ(session.take_notice(), "Could not save the game to /saves/vorn.fla: disk full");
    // Taking a notice removes it, so an empty queue answers nullopt and the shell sees each one
    // once.
    EXPECT_EQ(session.take_notice(), std::nullopt);
    // Posts two more than fit, so "0" and "1" are dropped and the rest come out oldest first,
    // starting at "2". Each string dies at the end of its statement, so the notice has to be
    // copied when it is posted.
    for (size_t i = 0; i < Session::max_notices + 2; ++i) {
        show_runtime_notice(std::to_string(i).c_str());
    }
    for (size_t i = 2; i < Session::max_notices + 2; ++i) {
        EXPECT_EQ(session.take_notice(), std::to_string(i));
    }
    EXPECT_EQ(session.take_notice(), std::nullopt);
    EXPECT_EQ(session.failure_message(), "");
    // The callbacks are global to the runtime, so they are cleared for the tests that follow.
    guestos::set_error_callbacks({});
}

// The renderer is ready as soon as it is created, even from null and default arguments, and gives
// fixed answers for refresh rate and scale.
TEST(RuntimeCallbacks, TheRendererAcceptsEverything) {
    auto renderer = create_renderer(nullptr, {}, false);
    EXPECT_TRUE(renderer->is_ready());
    EXPECT_EQ(renderer->setup_status(), guestos::renderer::SetupStatus::Success);
    EXPECT_TRUE(renderer->apply_config({}, {}));
    EXPECT_EQ(renderer->display_refresh_rate(), 60);
    EXPECT_EQ(renderer->resolution_scale(), 1.0f);
}

}  // namespace
}  // namespace vorn::desktop

namespace vorn::desktop {
namespace {

TEST(RuntimeConfiguration, NamesTheDesktopCallbacks) {
    const vrt::Configuration config = make_runtime_configuration();
    EXPECT_EQ(config.argc, 0);
    EXPECT_EQ(config.project_version.major, 0u);
    EXPECT_EQ(config.project_version.minor, 2u);
    EXPECT_EQ(config.project_version.patch, 0u);
    EXPECT_EQ(config.window_handle.window, 1u);
    EXPECT_EQ(config.window_handle.thread_id, 0u);
    // Compares function addresses, so even a wrapper that does the same work would fail here.
    EXPECT_EQ(config.renderer_callbacks.create_render_context, &create_renderer);
    EXPECT_EQ(config.audio_callbacks.submit_samples, &submit_audio_samples);
    EXPECT_EQ(config.audio_callbacks.queued_frames, &vorn::audio::frames_remaining);
    EXPECT_EQ(config.audio_callbacks.set_sample_rate, &set_audio_sample_rate);
    EXPECT_EQ(config.error_callbacks.show_error, &show_runtime_error);
    EXPECT_EQ(config.error_callbacks.show_notice, &show_runtime_notice);
    // The callbacks from here down to the thread name are left null: the desktop supplies none of
    // them.
    EXPECT_EQ(config.renderer_callbacks.get_graphics_api_name, nullptr);
    EXPECT_EQ(config.input_callbacks.poll, nullptr);
    EXPECT_EQ(config.host_callbacks.create_host, nullptr);
    EXPECT_EQ(config.event_callbacks.on_renderer_ready, nullptr);
    EXPECT_EQ(config.thread_callbacks.game_thread_name, nullptr);
    // The index is the kind of event source in the order given at the end of the line, so a change
    // to that order must be made here too. Index 3, for example, is AI, which is not retried when
    // the queue is full.
    const bool retry[] = {true, true, true, false, false, false, true};  // timer SP SI AI VI PI DP
    for (size_t kind = 0; kind < 7; ++kind) {
        EXPECT_EQ(config.retry_when_full[kind], retry[kind]) << kind;
    }
}

}  // namespace
}  // namespace vorn::desktop
