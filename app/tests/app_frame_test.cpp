#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app_callbacks.h"
#include "support/recording_parts.h"

namespace vorn::app {
namespace {

using platform::AppResult;
using platform::Event;
using platform::EventType;
using testing::AppRig;

Event event_of(EventType type) {
    Event event;
    event.type = type;
    return event;
}

TEST(AppFrame, AnExitRequestedDuringAFrameEndsThatFrameWithItsResult) {
    const struct {
        int code;
        AppResult expected;
    } cases[] = {{0, AppResult::success}, {3, AppResult::failure}};
    for (const auto& item : cases) {
        AppRig rig;
        ASSERT_EQ(rig.init(), AppResult::continue_running);
        EXPECT_EQ(app_iterate(&rig.state()), AppResult::continue_running);
        rig.recorder.on_input_update = [&rig, &item] { rig.recorder.hooks.request_exit(item.code); };
        EXPECT_EQ(app_iterate(&rig.state()), item.expected) << item.code;
        EXPECT_EQ(rig.state().exit_code, item.code);
    }
}

TEST(AppFrame, ControllersRunInOrderAndTeardownStopsThemBeforeTheSession) {
    AppRig rig;
    ASSERT_EQ(rig.init(), AppResult::continue_running);
    EXPECT_EQ(rig.recorder.calls,
              (std::vector<std::string>{"native.configure", "input.start", "touch.start"}));
    rig.recorder.calls.clear();
    EXPECT_EQ(app_iterate(&rig.state()), AppResult::continue_running);
    EXPECT_EQ(rig.recorder.calls, (std::vector<std::string>{"native.fetch_frame", "input.update", "touch.update",
                                                            "native.capture_gpu_probe"}));
    EXPECT_EQ(rig.recorder.touch_layer_reads, 1);
    rig.recorder.calls.clear();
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
        app_iterate(&rig.state());
        ::testing::internal::CaptureStdout();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        for (const EventType type : item.events) {
            app_event(&rig.state(), event_of(type));
        }
        for (const EventType type : item.watched) {
            EXPECT_TRUE(lifecycle_watch(&rig.state(), event_of(type)));
        }
        app_iterate(&rig.state());
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("VORN loop gap") != std::string::npos, item.warns) << item.name << ": " << out;
        if (!item.watched.empty()) {
            EXPECT_TRUE(rig.recorder.called("native.suspended 1"));
            EXPECT_TRUE(rig.recorder.called("native.suspended 0"));
        }
    }
}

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
        rig.recorder.probe_armed = item.armed;
        app_iterate(&rig.state());
        EXPECT_EQ(rig.recorder.touch_layer_reads, item.layer_reads) << item.name;
        EXPECT_TRUE(rig.recorder.called("native.capture_gpu_probe")) << item.name;
    }
}

TEST(AppStartup, AnUnusableStorageFailsStartUpAndTheTeardownSkipsWhatWasNotBuilt) {
    AppRig rig({"--config=vorn.storage=/proc/version/storage"});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(rig.init(), AppResult::failure);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("VORN initialization: "), std::string::npos) << out;
    ASSERT_TRUE(rig.has_state());
    EXPECT_EQ(rig.state().input_controller, nullptr);
    rig.quit();
    EXPECT_EQ(rig.recorder.calls, (std::vector<std::string>{"native.shutdown"}));
}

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

TEST(WindowState, OccludedAndUnfocusedAreNamed) {
    EXPECT_EQ(window_state_text(platform::window_input_focus), "");
    EXPECT_EQ(window_state_text(0), "unfocused");
    EXPECT_EQ(window_state_text(platform::window_occluded | platform::window_input_focus), "occluded");
    EXPECT_EQ(window_state_text(platform::window_occluded), "occluded,unfocused");
}

}  // namespace
}  // namespace vorn::app
