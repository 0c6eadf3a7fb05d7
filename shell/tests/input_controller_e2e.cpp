// The input controller as the application runs it: started from settings
// over the real native interface and session on the demo cartridge with its
// real game module, its update called once per frame with the time since the
// previous frame. A recipe's hold reaches the guest (the demo's sprite in
// guest memory), the timed pause and resume stop and restart the VI fields,
// and the run length ends the program with code 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "demo/rom_layout.h"
#include "desktop/session.h"
#include "desktop/tests/session_start_fixtures.h"
#include "input/input_model.h"
#include "shell/input_controller.h"
#include "support/demo_session.h"
#include "support/native_rig.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t button_right = 0x0100;
constexpr std::chrono::milliseconds frame_period = 16ms;

uint64_t vi_fields() { return desktop::Session::instance().vi_fields.load(); }
bool session_paused() { return desktop::Session::instance().paused_mirror.load(); }

class InputControllerSession : public testing::DemoSessionTest {
protected:
    void TearDown() override {
        if (started_) {
            controller.stop();
            rig.native->shutdown();
        }
    }

    // Starts the controller on the demo ROM with the settings of `settings_text`.
    void start(const std::string& settings_text) {
        rig.settings.parse_text(settings_text + "\nvorn.rom=" + desktop::test::demo_rom_path.string());
        rig.native->storage = storage.string();
        model.pad.visible = false;  // no on-screen controller, as without "vorn.touch_pad"
        started_ = true;
        controller.start();
        last_frame_ = Clock::now();
    }

    // One frame as the application's loop runs it: the newest guest image
    // fetched, then the update with the frame time, but with no more than
    // `longest` seconds; paced at about 60 Hz.
    void frame(double longest = std::numeric_limits<double>::infinity()) {
        std::this_thread::sleep_until(last_frame_ + frame_period);
        const Clock::time_point now = Clock::now();
        const double dt = std::min(std::chrono::duration<double>(now - last_frame_).count(), longest);
        last_frame_ = now;
        (void)rig.native->fetch_frame();
        controller.update(dt);
    }

    // Runs frames until `done` holds after one; false when `limit` passes
    // first, which only a stuck session reaches however busy the machine (the
    // boot flushes the save to disk, which a loaded disk makes slow).
    bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 120s) {
        const Clock::time_point deadline = Clock::now() + limit;
        do {
            frame();
            if (done()) return true;
        } while (Clock::now() < deadline);
        return false;
    }

    fs::path write_recipe(const std::string& text) {
        const fs::path path = scratch.path() / "recipe.json";
        std::ofstream(path) << text;
        return path;
    }

    testing::NativeRig rig;
    input::InputModel model;
    InputController controller{&model, rig.native.get(), &rig.settings};

private:
    bool started_ = false;
    Clock::time_point last_frame_ = Clock::now();
};

TEST_F(InputControllerSession, RecipeHoldOfDPadRightMovesTheSpriteOnlyInItsWindow) {
    // The recipe holds D-pad right for 60 fields. Its window is placed once
    // the demo runs, however long the boot took (it saves to disk, which a
    // busy machine can make slow); until then it lies beyond any field the
    // test reaches.
    const fs::path recipe = write_recipe("[{\"field\": 1e12, \"duration\": 60, \"buttons\": " +
                                         std::to_string(button_right) + "}]");
    start("vorn.inputs=" + recipe.string());
    ASSERT_EQ(controller.steps.size(), 1u);
    EXPECT_EQ(controller.steps[0].buttons, button_right);
    EXPECT_EQ(controller.steps[0].duration, 60);
    EXPECT_EQ(model.status_kind, 1);
    EXPECT_EQ(model.status_text, "Starting game...");

    // The newest guest memory captured at or after `field`.
    const auto list_from = [](uint64_t field) {
        const auto list = testing::newest_draw_list();
        return list && list->vi_field >= field ? list : nullptr;
    };
    const auto word = [](const std::shared_ptr<const gfx::DrawList>& list, int index) {
        return testing::demo_word(list.get(), index);
    };

    std::shared_ptr<const gfx::DrawList> running;
    ASSERT_TRUE(frames_until([&] {
        running = list_from(0);
        return running && word(running, DEMO_STATE_WORD_FRAMES) > 0;
    })) << "the demo did not run: " << desktop::Session::instance().failure_message();
    const uint32_t x_begin = word(running, DEMO_STATE_WORD_SPRITE_X);
    const uint32_t y_begin = word(running, DEMO_STATE_WORD_SPRITE_Y);
    const uint64_t begin = vi_fields() + 10;
    const uint64_t end = begin + 60;
    controller.steps[0].field = static_cast<double>(begin);

    // The controller holds the button from the window's start to its end:
    // the update that pressed it saw the start, the one that let it go saw
    // the end and the one before that did not. Fields read before an update
    // are at most, and after it at least, the field it saw.
    const auto held = [] { return desktop::Session::instance().controllers[0].buttons.load(); };
    ASSERT_TRUE(frames_until([&] { return held() == button_right; }));
    EXPECT_GE(vi_fields(), begin) << "pressed before the window";
    uint64_t before_frame = vi_fields();
    uint64_t before_last_held_frame = 0;
    ASSERT_TRUE(frames_until([&] {
        if (held() == 0) return true;
        before_last_held_frame = before_frame;
        before_frame = vi_fields();
        return false;
    }));
    const uint64_t released = vi_fields();
    EXPECT_GE(released, end) << "let go before the window's end";
    EXPECT_LT(before_last_held_frame, end) << "held after the window's end";

    // Captured after the release: every move the hold made is in it. The
    // demo moves the sprite 2 pixels right in each frame that reads Right
    // held; how many of its frames fall into the 60 fields depends on the
    // time the machine gives the guest, so the move is measured against the
    // frames the guest finished meanwhile.
    std::shared_ptr<const gfx::DrawList> after;
    ASSERT_TRUE(frames_until([&] { return (after = list_from(released + 1)) != nullptr; }));
    const uint32_t x_end = word(after, DEMO_STATE_WORD_SPRITE_X);
    const auto moved = static_cast<int32_t>(x_end - x_begin);
    const auto guest_frames =
        static_cast<int32_t>(word(after, DEMO_STATE_WORD_FRAMES) - word(running, DEMO_STATE_WORD_FRAMES));
    EXPECT_GE(moved, 2) << "sprite at " << x_end << " from " << x_begin;
    EXPECT_LE(moved, 2 * guest_frames) << "sprite at " << x_end << " from " << x_begin << " in " << guest_frames
                                       << " guest frames";
    EXPECT_EQ(word(after, DEMO_STATE_WORD_SPRITE_Y), y_begin);

    // Released: the sprite stands still.
    ASSERT_TRUE(frames_until([&] { return (after = list_from(released + 60)) != nullptr; }));
    EXPECT_EQ(word(after, DEMO_STATE_WORD_SPRITE_X), x_end);
    EXPECT_EQ(desktop::Session::instance().failure_message(), "");
}

TEST_F(InputControllerSession, PauseAtStopsTheFieldsAndResumeAtRestartsThem) {
    start("vorn.pause_at=1\nvorn.resume_at=2");
    const uint64_t fields_at_start = vi_fields();

    ASSERT_TRUE(frames_until([&] { return controller.clock >= 1; }));
    const uint64_t fields_paused = vi_fields();
    EXPECT_GT(fields_paused, fields_at_start) << "the game ran before the pause";
    EXPECT_TRUE(session_paused());
    EXPECT_TRUE(model.paused);

    // Frames up to just short of the resume, the last ones given no more
    // than the time left, so that however late this thread wakes the clock
    // stops short of 2 s. Meanwhile no field comes but the one the VI thread
    // may have begun before the pause.
    constexpr double short_of_resume = 1.99;
    while (controller.clock < short_of_resume) {
        frame(short_of_resume - controller.clock);
    }
    ASSERT_LT(controller.clock, 2);
    EXPECT_TRUE(session_paused());
    EXPECT_LE(vi_fields(), fields_paused + 1) << "at " << controller.clock << " s";

    ASSERT_TRUE(frames_until([&] { return controller.clock >= 2; }));
    EXPECT_FALSE(session_paused());
    EXPECT_FALSE(model.paused);
    EXPECT_TRUE(frames_until([&] { return vi_fields() > fields_paused + 5; }));
    EXPECT_EQ(desktop::Session::instance().failure_message(), "");
}

TEST_F(InputControllerSession, SecondsEndsTheRunWithCodeZeroOnceTheClockReachesThem) {
    start("vorn.seconds=3");
    double clock_before = 0;
    ASSERT_TRUE(frames_until(
        [&] {
            if (!testing::NativeRig::exit_codes.empty()) return true;
            clock_before = controller.clock;
            return false;
        }));
    EXPECT_LT(clock_before, 3) << "the exit came late";
    EXPECT_GE(controller.clock, 3) << "the exit came early";
    EXPECT_EQ(testing::NativeRig::exit_codes, std::vector<int32_t>{0});
    EXPECT_EQ(model.status_text, "Starting game...");
}

}  // namespace
}  // namespace vorn::shell
