/*
 * Tests run_app from the outside, through callbacks that count their calls in a Calls object on
 * the test's stack. The tests check how results become exit codes, that events come before frames,
 * and that frames are paced yet an event can cut the wait short. Where a test needs more, it wraps
 * one of the counting callbacks and still calls the original. A last test covers the clock and the
 * SDL version.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/app.h"

namespace vorn::platform {
namespace {

// What the callbacks of one run saw.
struct Calls {
    int init = 0;
    int iterate = 0;
    int events = 0;
    int quit = 0;
    // The tests that check this expect success or failure, so the starting value cannot pass for a
    // quit that never ran.
    AppResult quit_result = AppResult::continue_running;
    EventType last_event = EventType::none;
};

// Callbacks that start the event system and end after `frames` frames with
// `ending`; init and event results can be set.
AppCallbacks counting_callbacks(Calls& calls, AppResult init_result, int frames, AppResult ending) {
    AppCallbacks callbacks;
    // Hands out the address of calls as the state; iterate and quit check that the same pointer
    // comes back. The callbacks hold calls by reference, so it must outlive the run.
    callbacks.init = [&calls, init_result](void** state, int, char**) {
        ++calls.init;
        *state = &calls;
        EXPECT_TRUE(init(init_events)) << last_error();
        return init_result;
    };
    callbacks.iterate = [&calls, frames, ending](void* state) {
        EXPECT_EQ(state, &calls);
        // Counts first, then compares: with frames at 3, calls 1 and 2 continue and call 3 returns
        // the ending.
        return ++calls.iterate >= frames ? ending : AppResult::continue_running;
    };
    callbacks.event = [&calls](void*, const Event& event) {
        ++calls.events;
        calls.last_event = event.type;
        // A quit event ends the run with success whatever ending was chosen, so tests that pass
        // failure as the ending can tell which of the two stopped it.
        return event.type == EventType::quit ? AppResult::success : AppResult::continue_running;
    };
    callbacks.quit = [&calls](void* state, AppResult result) {
        EXPECT_EQ(state, &calls);
        ++calls.quit;
        calls.quit_result = result;
    };
    return callbacks;
}

TEST(AppDriver, TheResultThatEndsTheRunGivesTheExitCodeAndQuitRunsOnce) {
    // When init returns anything but continue_running, no frame is expected, yet quit must still
    // run once. Success maps to exit code 0 and failure to 1.
    const struct {
        const char* name;
        AppResult init_result;
        AppResult ending;
        int expected_exit;
        int expected_frames;
    } cases[] = {
        {"failed init", AppResult::failure, AppResult::failure, 1, 0},
        {"init asks to end", AppResult::success, AppResult::failure, 0, 0},
        {"frame succeeds", AppResult::continue_running, AppResult::success, 0, 3},
        {"frame fails", AppResult::continue_running, AppResult::failure, 1, 3},
    };
    for (const auto& item : cases) {
        Calls calls;
        // A writable array and a null-terminated list, the shape main receives.
        char name[] = "vorn-test";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(run_app(1, argv, counting_callbacks(calls, item.init_result, 3, item.ending)), item.expected_exit)
            << item.name;
        EXPECT_EQ(calls.init, 1) << item.name;
        EXPECT_EQ(calls.iterate, item.expected_frames) << item.name;
        EXPECT_EQ(calls.quit, 1) << item.name;
        // Quit must get the result that ended the run: init's own if that stopped it, otherwise
        // the last frame's.
        const AppResult expected_quit =
            item.init_result != AppResult::continue_running ? item.init_result : item.ending;
        EXPECT_EQ(calls.quit_result, expected_quit) << item.name;
    }
}

TEST(AppDriver, EventsComeBeforeTheFrameAndAnEventCanEndTheRun) {
    Calls calls;
    AppCallbacks callbacks = counting_callbacks(calls, AppResult::continue_running, 1000, AppResult::failure);
    // Copied before callbacks.init is replaced, so the wrapper calls the counting version and not
    // itself.
    const auto start = callbacks.init;
    callbacks.init = [start](void** state, int argc, char** argv) {
        // Runs first because it starts the event system that the pushes below go to.
        const AppResult result = start(state, argc, argv);
        Event focus;
        focus.type = EventType::window_focus_gained;
        Event quit;
        quit.type = EventType::quit;
        EXPECT_TRUE(push_event(focus));
        EXPECT_TRUE(push_event(quit));
        return result;
    };
    EXPECT_EQ(run_app(0, nullptr, callbacks), 0);
    // Both events arrive, in the order pushed, before any frame. Had the quit been missed, the run
    // would go on to 1000 frames and end with exit code 1.
    EXPECT_EQ(calls.events, 2);
    EXPECT_EQ(calls.last_event, EventType::quit);
    EXPECT_EQ(calls.iterate, 0);
    EXPECT_EQ(calls.quit_result, AppResult::success);
}

TEST(AppDriver, TheRateHintSpacesTheFrames) {
    // 25 frames at 240 per second take at least 24 intervals; sleeping can
    // only make it longer, so this bound holds on any machine.
    Calls calls;
    AppCallbacks callbacks = counting_callbacks(calls, AppResult::continue_running, 25, AppResult::success);
    // Set before run_app so that the rate applies to this run.
    ASSERT_TRUE(set_hint(hint_main_callback_rate, "240"));
    EXPECT_EQ(hint(hint_main_callback_rate), "240");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_app(0, nullptr, callbacks), 0);
    // 24 * 1000 / 240 is exactly 100 milliseconds, so the integer division loses nothing.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(24 * 1000 / 240));
    EXPECT_EQ(calls.iterate, 25);
}

TEST(AppDriver, AnEventBetweenPacedFramesIsHandledWithoutWaitingForTheNextFrame) {
    // One frame every thousand seconds; a quit pushed from another thread
    // after the first frame ends the run long before the second is due (a
    // loop that waited for it would outlast the test's timeout).
    Calls calls;
    AppCallbacks callbacks = counting_callbacks(calls, AppResult::continue_running, 1000, AppResult::failure);
    std::thread pusher;
    const auto frame = callbacks.iterate;
    callbacks.iterate = [frame, &pusher](void* state) {
        // Works for a single frame only: assigning to a std::thread that is still joinable
        // terminates the program.
        pusher = std::thread([] {
            // Gives the loop time to finish the frame and begin waiting, so the quit lands between
            // frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Event quit;
            quit.type = EventType::quit;
            EXPECT_TRUE(push_event(quit));
        });
        return frame(state);
    };
    ASSERT_TRUE(set_hint(hint_main_callback_rate, "0.001"));
    EXPECT_EQ(run_app(0, nullptr, callbacks), 0);
    // Must come before pusher goes out of scope, since destroying a joinable thread also
    // terminates the program.
    pusher.join();
    EXPECT_EQ(calls.iterate, 1);
    EXPECT_EQ(calls.last_event, EventType::quit);
}

TEST(AppDriver, TicksGoForwardAndTheVersionIsSdls) {
    const uint64_t first = ticks_ns();
    const uint64_t second = ticks_ns();
    // Equal readings are allowed, as both calls may fall within one step of the clock.
    EXPECT_LE(first, second);
    // Pins the exact SDL version, so moving to another one means changing this string.
    EXPECT_EQ(linked_version(), "2.26.5");
}

}  // namespace
}  // namespace vorn::platform
