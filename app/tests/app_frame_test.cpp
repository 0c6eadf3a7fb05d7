/*
 * Drives the application's init, iterate, event and quit callbacks in-process through an AppRig
 * and checks what each leaves behind. In most tests the rig supplies recording parts, so a test
 * steps frames by hand and then reads the recorded call list, counters or captured log. The
 * read-back test swaps in the program's own parts and compares window pixels with generated
 * scenes. Settings reach the application as command-line arguments given to the rig, and anything
 * that init reads has to be set before init is called.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_callbacks.h"
#include "files/files.h"
#include "input/viewport.h"
#include "setup/digest.h"
#include "support/recording_parts.h"
#include "testing/virtual_display/virtual_display.h"
#include "shell/tests/support/frame_scenes.h"
#include "shell/tests/support/scratch_folder.h"

namespace vorn::app {
namespace {

using platform::AppResult;
using platform::Event;
using platform::EventType;
using testing::AppRig;

// Just the type is set, so this suits events that are handled by type alone.
Event event_of(EventType type) {
    Event event;
    event.type = type;
    return event;
}

// Exit code 0 has to end the loop as success and 3 as failure, while the state keeps the number
// itself. A normal frame runs first, which shows that the loop goes on until an exit is requested.
TEST(AppFrame, AnExitRequestedDuringAFrameEndsThatFrameWithItsResult) {
    const struct {
        int code;
        AppResult expected;
    } cases[] = {{0, AppResult::success}, {3, AppResult::failure}};
    for (const auto& item : cases) {
        AppRig rig;
        ASSERT_EQ(rig.init(), AppResult::continue_running);
        EXPECT_EQ(app_iterate(&rig.state()), AppResult::continue_running);
        // RecordingInput::update calls this hook in the middle of app_iterate, so the result must
        // come from that same call and not from the following frame.
        rig.recorder.on_input_update = [&rig, &item] { rig.recorder.hooks.request_exit(item.code); };
        EXPECT_EQ(app_iterate(&rig.state()), item.expected) << item.code;
        EXPECT_EQ(rig.state().exit_code, item.code);
    }
}

// The call list is cleared between phases, so each expected list covers start-up, one frame or
// teardown alone. Comparing whole lists catches an extra call as well as a wrong order.
TEST(AppFrame, ControllersRunInOrderAndTeardownStopsThemBeforeTheSession) {
    AppRig rig;
    ASSERT_EQ(rig.init(), AppResult::continue_running);
    EXPECT_EQ(rig.recorder.calls,
              (std::vector<std::string>{"native.configure", "input.start", "touch.start"}));
    rig.recorder.calls.clear();
    EXPECT_EQ(app_iterate(&rig.state()), AppResult::continue_running);
    EXPECT_EQ(rig.recorder.calls, (std::vector<std::string>{"native.fetch_frame", "input.update", "touch.update",
                                                            "native.capture_gpu_probe"}));
    // Reading the touch layer raises a counter and adds nothing to the call list, so it needs a
    // check of its own.
    EXPECT_EQ(rig.recorder.touch_layer_reads, 1);
    rig.recorder.calls.clear();
    // Quitting here lets the teardown calls be read while the rig still exists. The rig's
    // destructor quits again, which then does nothing.
    rig.quit();
    EXPECT_EQ(rig.recorder.calls, (std::vector<std::string>{"touch.stop", "input.stop", "native.shutdown"}));
}

// A 250 ms stall between two frames, with or without a window or lifecycle
// transition inside it.
TEST(AppFrame, AGapIsReportedUnlessItSpansATransition) {
    const struct {
        const char* name;
        std::vector<EventType> events;  // through the event callback
        std::vector<EventType> watched;  // through the lifecycle watch
        bool warns;
    } cases[] = {
        {"plain stall", {}, {}, true},
        {"minimize and restore", {EventType::window_minimized, EventType::window_restored}, {}, false},
        {"background and foreground", {}, {EventType::will_enter_background, EventType::did_enter_foreground}, false},
    };
    for (const auto& item : cases) {
        AppRig rig;
        ASSERT_EQ(rig.init(), AppResult::continue_running);
        // This frame gives the loop an earlier frame to measure the stall from. It runs before the
        // capture starts, so its own output can't be taken for the gap warning.
        app_iterate(&rig.state());
        ::testing::internal::CaptureStdout();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // The transition arrives after the sleep but before the next frame, so it still falls
        // inside the gap that frame sees.
        for (const EventType type : item.events) {
            app_event(&rig.state(), event_of(type));
        }
        for (const EventType type : item.watched) {
            EXPECT_TRUE(lifecycle_watch(&rig.state(), event_of(type)));
        }
        app_iterate(&rig.state());
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Comparing with the flag tests both directions: a plain stall must warn, and a stall with
        // a transition must stay quiet.
        EXPECT_EQ(out.find("VORN loop gap") != std::string::npos, item.warns) << item.name << ": " << out;
        // Going to the background must suspend the native side, and coming back must resume it.
        // These checks ask whether both calls were made, not in which order.
        if (!item.watched.empty()) {
            EXPECT_TRUE(rig.recorder.called("native.suspended 1"));
            EXPECT_TRUE(rig.recorder.called("native.suspended 0"));
        }
    }
}

// Either the probe setting or an armed probe is enough to keep the touch layer from being read.
// The capture call is made in all three cases, even with no probe.
TEST(AppFrame, AGpuProbeDrawsNoOverlayButStillCaptures) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool armed;
        int layer_reads;
    } cases[] = {
        {"no probe", {}, false, 1},
        {"probe setting", {"--config=vorn.gpu_probe=cases.json"}, false, 0},
        {"probe running", {}, true, 0},
    };
    for (const auto& item : cases) {
        AppRig rig(item.arguments);
        ASSERT_EQ(rig.init(), AppResult::continue_running);
        // The recorder's flag is read when the application asks probe_armed(), so setting it after
        // init still affects the frame below.
        rig.recorder.probe_armed = item.armed;
        app_iterate(&rig.state());
        EXPECT_EQ(rig.recorder.touch_layer_reads, item.layer_reads) << item.name;
        EXPECT_TRUE(rig.recorder.called("native.capture_gpu_probe")) << item.name;
    }
}

// Image pixels whose colour differs from the window read-back's `bgra` at the
// centre of the rectangle the pixel is scaled to.
size_t pixels_differing(const std::string& bgra, uint32_t width, uint32_t height,
                        const shell::testing::FrameScene& scene) {
    const uint32_t columns = scene.target.width;
    const uint32_t rows = scene.rows;
    const input::Viewport v = input::fit_viewport(width, height, columns, rows);
    // With no valid viewport or a read-back of the wrong size, every pixel counts as different.
    // That fails the caller's check and keeps the indexing below inside the buffer. Widening to
    // size_t first keeps the product from wrapping at 32 bits.
    if (!v.valid || bgra.size() != size_t{width} * height * 4) return size_t{columns} * rows;
    // The viewport's y counts from the bottom edge, while the read-back rows count from the top.
    // In a window 720 high, a viewport with y 100 and height 500 starts at row 120.
    const double top = height - v.y - v.height;
    size_t differing = 0;
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < columns; ++x) {
            // Adding a half picks the middle of the scaled pixel, away from its edges. With 320
            // columns across 960 window pixels, column 0 lands on 1.5 and reads pixel 1, the
            // centre of pixels 0 to 2.
            const auto wx = static_cast<size_t>(v.x + (x + 0.5) * v.width / columns);
            const auto wy = static_cast<size_t>(top + (y + 0.5) * v.height / rows);
            const char* got = &bgra[(wy * width + wx) * 4];
            const uint8_t* want = &scene.expected_rgba[(size_t{y} * columns + x) * 4];
            // The read-back holds blue, green, red and the scene red, green, blue, so index 2 is
            // compared with index 0. Alpha is ignored. The casts matter where char is signed: a
            // byte of 255 would otherwise compare as -1. Each pixel adds at most one, however many
            // channels differ.
            differing += uint8_t(got[2]) != want[0] || uint8_t(got[1]) != want[1] || uint8_t(got[0]) != want[2];
        }
    }
    return differing;
}

// The program's own frame over the shell's native interface on a GPU probe:
// what it reads back from the window for each case is the case's image.
TEST(AppFrame, AGpuProbeReadsEachCaseImageBackFromTheWindow) {
    namespace fs = std::filesystem;
    constexpr uint32_t cases = 20;  // a manifest holds exactly this many
    const shell::testing::ScratchFolder scratch;
    // The manifest and the settings use relative paths, which resolve against the current folder
    // of the whole process. The old folder is kept so that the test can go back to it at the end.
    const fs::path previous = fs::current_path();
    fs::create_directories(scratch.path() / "local" / "cases");
    fs::current_path(scratch.path());
    std::vector<shell::testing::FrameScene> scenes;
    nlohmann::json manifest = nlohmann::json::array();
    for (uint32_t i = 0; i < cases; ++i) {
        // The scenes stay in memory because their expected pixels are needed again after the run.
        scenes.push_back(shell::testing::make_scene(i, 0x200000));
        const std::string ram = "local/cases/case-" + std::to_string(i) + ".ram";
        shell::testing::write_image(scenes.back(), ram);
        // The hash is taken from the image in memory, not from the written file. The target height
        // is the scene's row count, the same number pixels_differing walks through.
        manifest.push_back({{"id", i},
                            {"source_ram", ram},
                            {"ram_sha256", setup::sha256_hex({scenes.back().image->data(), scenes.back().image->size()})},
                            {"root", shell::testing::scene_list_address},
                            {"target", {{"width", scenes.back().target.width}, {"height", scenes.back().rows}}}});
    }
    // The temporary stream closes at the end of this statement, so the manifest is complete on
    // disk before init runs.
    std::ofstream("local/manifest.json") << nlohmann::json{{"cases", manifest}}.dump();

    AppRig rig({"--config=vorn.gpu_probe=local/manifest.json", "--config=vorn.probe_out=local/out"});
    // Init chooses its factory by this flag, so it must be set first.
    rig.program_parts = true;
    ASSERT_EQ(rig.init(), AppResult::continue_running);
    // The description of the last case, case-19.json, marks the end of the run. The limit of 400
    // frames, 20 for each case on average, keeps a probe that never finishes from hanging the
    // test.
    const fs::path last = "local/out/case-" + std::to_string(cases - 1) + ".json";
    for (int frame = 0; frame < 400 && !fs::exists(last); ++frame) {
        app_iterate(&rig.state());
    }
    rig.quit();
    for (uint32_t i = 0; i < cases; ++i) {
        const std::string stem = "local/out/case-" + std::to_string(i);
        const std::string bgra = files::read_text(stem + ".bgra", 64 * files::MiB);
        // The window size comes from the description, because the viewport has to be fitted to the
        // size that was actually read back.
        const nlohmann::json description = nlohmann::json::parse(files::read_text(stem + ".json", files::MiB));
        EXPECT_EQ(pixels_differing(bgra, description.at("window_width"), description.at("window_height"), scenes[i]),
                  0u)
            << "case " << i;
    }
    fs::current_path(previous);
}

// /proc/version is a regular file, so no folder can be created below it. The rig puts the test's
// arguments after its own, and this storage setting replaces the scratch one. The recording native
// part throws before it logs its configure call, which is why shutdown is the only call expected.
TEST(AppStartup, AnUnusableStorageFailsStartUpAndTheTeardownSkipsWhatWasNotBuilt) {
    AppRig rig({"--config=vorn.storage=/proc/version/storage"});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(rig.init(), AppResult::failure);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("VORN initialization: "), std::string::npos) << out;
    ASSERT_TRUE(rig.has_state());
    // Start-up stopped before the controllers were made, so teardown must cope with null ones.
    EXPECT_EQ(rig.state().input_controller, nullptr);
    rig.quit();
    EXPECT_EQ(rig.recorder.calls, (std::vector<std::string>{"native.shutdown"}));
}

// Without a display the platform falls back to a video driver that shows
// nothing: start-up stops and says why, naming each display the environment
// named that could not be opened, unless the user chose that driver.
TEST(AppStartup, AVideoDriverWithoutADisplayStopsStartUpAndNamesTheDisplaysUnlessTheUserChoseIt) {
    const std::string x_display = vorn::testing::display_without_server();
    const std::string fallback = " fell back to its \"offscreen\" video driver, where no window can be seen. "
                                 "Run vorn-app in a desktop session, or under xvfb-run.";
    const struct {
        const char* chosen;   // SDL_VIDEODRIVER; null: unset
        std::string display;  // DISPLAY; empty: unset
        const char* wayland;  // WAYLAND_DISPLAY; null: unset
        std::string message;  // empty: start-up goes on
    } cases[] = {
        {nullptr, "", nullptr, "No display: SDL found none and" + fallback},
        {nullptr, x_display, nullptr,
         "No display: the X11 display \"" + x_display + "\" (DISPLAY) could not be opened, and SDL" + fallback},
        {nullptr, "", "vorn-test-no-compositor",
         "No display: the Wayland display \"vorn-test-no-compositor\" (WAYLAND_DISPLAY) could not be opened, and "
         "SDL" + fallback},
        {nullptr, x_display, "vorn-test-no-compositor",
         "No display: the X11 display \"" + x_display +
             "\" (DISPLAY) and the Wayland display \"vorn-test-no-compositor\" (WAYLAND_DISPLAY) could not be "
             "opened, and SDL" + fallback},
        {"dummy", "", nullptr, ""},
        {"offscreen", x_display, nullptr, ""},
    };
    for (const auto& item : cases) {
        const std::string name = std::string(item.chosen != nullptr ? item.chosen : "(unset)") + " DISPLAY=" +
                                 item.display + " WAYLAND_DISPLAY=" + (item.wayland ? item.wayland : "");
        // The rig's constructor sets SDL_VIDEODRIVER to dummy, so it has to run before the case's
        // own environment is applied.
        AppRig rig;
        // Each variable is either set or removed for each case. Otherwise the DISPLAY of the
        // second case would remain for the third, whose message names the Wayland display alone.
        if (!item.display.empty()) {
            setenv("DISPLAY", item.display.c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        if (item.wayland != nullptr) {
            setenv("WAYLAND_DISPLAY", item.wayland, 1);
        } else {
            unsetenv("WAYLAND_DISPLAY");
        }
        if (item.chosen != nullptr) {
            setenv("SDL_VIDEODRIVER", item.chosen, 1);
        } else {
            unsetenv("SDL_VIDEODRIVER");
        }
        ::testing::internal::CaptureStdout();
        const AppResult result = rig.init();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, item.message.empty() ? AppResult::continue_running : AppResult::failure) << name;
        if (item.message.empty()) {
            EXPECT_EQ(out.find("No display"), std::string::npos) << name << ": " << out;
        } else {
            // The newline in the searched text pins the end of the message, so extra words after
            // it would fail the check.
            EXPECT_NE(out.find("ERROR:VORN: " + item.message + "\n"), std::string::npos) << name << ": " << out;
        }
        // A refusal for want of a display leaves no state at all, unlike the storage failure
        // above, where the state exists and is torn down.
        EXPECT_EQ(rig.has_state(), item.message.empty()) << name;
    }
}

// An unknown level must not stop start-up: init goes on at info, and the warning lists the
// accepted names.
TEST(AppStartup, AnUnknownLogLevelWarnsAndTheWindowIsTheGames) {
    AppRig rig({"--config=vorn.log_level=loud"});
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(rig.init(), AppResult::continue_running);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unknown vorn.log_level \"loud\" (debug, info, warning, error); using info"),
              std::string::npos);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(rig.state().window->size(width, height));
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 720);
    EXPECT_TRUE(rig.state().launcher_panel->has_icon);
    EXPECT_EQ(rig.state().pause_overlay->banner.width, 840);
}

TEST(AppStartup, APresentationThatDoesNotWaitForTheDisplayPacesTheFramesUnlessARateIsAskedFor) {
    // The software renderer never waits; the dummy display refreshes 60 times a second.
    const struct {
        // With no arguments the rate follows the display's 60. Asking for low latency raises it to
        // 240, although the presentation doesn't wait for the display in either case.
        std::vector<std::string> arguments;
        const char* rate;
    } cases[] = {{{}, "60"}, {{"--config=vorn.low_latency_present=1"}, "240"}};
    for (const auto& item : cases) {
        AppRig rig(item.arguments);
        ASSERT_EQ(rig.init(), AppResult::continue_running);
        EXPECT_FALSE(rig.state().presentation.waits_for_display());
        EXPECT_EQ(platform::hint(platform::hint_main_callback_rate), item.rate);
    }
}

// Occlusion is named when its flag is present, but focus is named when its flag is missing, so a
// value of 0 reads as unfocused. A visible, focused window gives an empty text.
TEST(WindowState, OccludedAndUnfocusedAreNamed) {
    EXPECT_EQ(window_state_text(platform::window_input_focus), "");
    EXPECT_EQ(window_state_text(0), "unfocused");
    EXPECT_EQ(window_state_text(platform::window_occluded | platform::window_input_focus), "occluded");
    EXPECT_EQ(window_state_text(platform::window_occluded), "occluded,unfocused");
}

}  // namespace
}  // namespace vorn::app
