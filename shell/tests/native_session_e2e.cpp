// The native interface over the real session running the demo cartridge with
// its real game module (built once by the setup library with the staged
// resources and Vrc, shared with the session's own end-to-end tests): a ROM
// start, the controller reaching the guest, minimize and restore stopping and
// resuming the VI fields, and shutdown ending every thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "demo/rom_layout.h"
#include "desktop/session.h"
#include "desktop/tests/session_start_fixtures.h"
#include "platform/paths.h"
#include "shell/native.h"
#include "support/demo_session.h"
#include "support/native_rig.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using desktop::test::demo_rom_path;
using desktop::test::thread_count;
using desktop::test::wait_until;

constexpr uint32_t dpad_right_button = 0x0100;

using NativeSession = testing::DemoSessionTest;
using testing::demo_word;

TEST_F(NativeSession, PackagedRomStartsWithoutAPrivateCopy) {
    // The packaged ROM lies beside the program: a link to the demo's, for this test only.
    const fs::path packaged = fs::path(platform::base_path()) / "vorn-ntsc-u.z64";
    ASSERT_FALSE(fs::exists(fs::symlink_status(packaged))) << packaged;
    fs::create_symlink(demo_rom_path, packaged);
    testing::NativeRig rig;
    rig.native->storage = storage.string();
    rig.native->guest_ui.mode = "game";
    ::testing::internal::CaptureStdout();
    const auto error = rig.native->start_packaged_rom();
    const std::string log = ::testing::internal::GetCapturedStdout();
    fs::remove(packaged);
    EXPECT_EQ(error, std::nullopt);
    EXPECT_NE(log.find("VORN ROM loaded from the packaged build; no private ROM copy"), std::string::npos) << log;
    EXPECT_EQ(rig.native->guest_ui.mode, "unknown");
    EXPECT_TRUE(wait_until([] { return demo_word(DEMO_STATE_WORD_FRAMES) >= 5; }));
    EXPECT_EQ(rig.native->private_rom_path(), std::nullopt);
    rig.native->shutdown();
}

TEST_F(NativeSession, DemoRunsTakesTheControllerPausesOnMinimizeAndShutsDown) {
    const size_t threads_before = thread_count();

    testing::NativeRig rig;
    Native& native = *rig.native;
    native.storage = storage.string();
    auto& session = desktop::Session::instance();
    ASSERT_EQ(native.start_rom_file(demo_rom_path.string()), std::nullopt);
    ASSERT_TRUE(wait_until([] { return demo_word(DEMO_STATE_WORD_FRAMES) >= 10; })) << session.failure_message();

    // Right on the D-pad of port 1 moves the demo's sprite.
    const uint32_t x_before = demo_word(DEMO_STATE_WORD_SPRITE_X);
    native.set_controller(1, dpad_right_button, 0, 0);
    EXPECT_TRUE(wait_until([&] { return static_cast<int32_t>(demo_word(DEMO_STATE_WORD_SPRITE_X) - x_before) >= 10; }))
        << "sprite at " << demo_word(DEMO_STATE_WORD_SPRITE_X) << " from " << x_before;
    native.set_controller(1, 0, 0, 0);

    // Minimized, the VI fields stand still (but for the one the VI thread
    // may have begun before the pause); restored, they run again.
    native.lifecycle_event(2);
    EXPECT_TRUE(session.paused_mirror.load());
    const uint64_t fields_paused = session.vi_fields.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LE(session.vi_fields.load(), fields_paused + 1);
    native.lifecycle_event(3);
    EXPECT_FALSE(session.paused_mirror.load());
    EXPECT_TRUE(wait_until([&] { return session.vi_fields.load() > fields_paused + 5; }));
    EXPECT_EQ(session.failure_message(), "");

    // Shutdown ends every thread the game started (how long it takes is
    // bench_demo_run's stop_ms).
    native.shutdown();
    EXPECT_FALSE(session.running.load());
    EXPECT_EQ(thread_count(), threads_before);
}

}  // namespace
}  // namespace vorn::shell
