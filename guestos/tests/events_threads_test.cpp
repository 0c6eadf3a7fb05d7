// The event threads together: graphics and SP task threads with a recording
// renderer, the VI thread on a manual clock, start-up failures and preinit.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "guestcore/runtime_flags.h"
#include "guestos/clock.h"
#include "guestos/events.h"
#include "guestos/runtime_init.h"
#include "guestos/task_threads.h"
#include "guestos/timers.h"
#include "guestos/vi.h"
#include "support/events_test_support.h"
#include "testing/hooks/test_host.h"
#include "testing/kit/guest_test_kit.h"

namespace {

namespace host = vorn::testing::host;
using namespace guestos;
using vorn::testing::eventually;
using vorn::testing::renderer_log;

// SetUp writes a task record at each of the first two guest addresses. Nothing is written at the
// display list's address: it serves as the value that event registrations are matched against.
constexpr uint32_t graphics_task = 0x80200000;
constexpr uint32_t audio_task = 0x80200040;
constexpr uint32_t display_list = 0x80100000;

std::atomic<int> ticks_done{0};

class EventThreadsTest : public vorn::testing::GuestTest {
protected:
    void SetUp() override {
        host::reset();
        set_event_callbacks({[] { ++ticks_done; }, nullptr});
        // The clock stands still from here on, so the VI thread has one tick due when it starts
        // and no further one until a test moves the clock.
        host::set_manual_clock(get_start_time() + 10000000000);  // exactly tick 600
        renderer::set_renderer_callbacks(vorn::testing::fake_renderer_callbacks());
        vorn::testing::record_runtime_errors();
        queue = sink.make_queue();

        OSTask task{};
        task.type = graphics_task_type;
        task.data_ptr = display_list;
        std::memcpy(vrt::guest_pointer(rdram, graphics_task), &task, sizeof(task));
        task.type = 2;
        std::memcpy(vrt::guest_pointer(rdram, audio_task), &task, sizeof(task));
    }
    void TearDown() override {
        // Tests that end the runtime themselves clear the flag, and those whose start-up fails
        // never set it, so the runtime is not ended twice or without having begun.
        if (started) {
            vorn::testing::end_runtime();
        }
        host::reset();
    }

    void start() {
        init_events(rdram, {1, 0});
        // Set before the wait below, so TearDown ends the threads even if the first tick never
        // shows up.
        started = true;
        // Waits for both the refresh and the tick callback, since they come from different
        // threads; tests then begin with one finished tick and one refresh.
        ASSERT_TRUE(eventually([] { return renderer_log().with_prefix("refresh").size() == 1 && ticks_done == 1; }));
    }

    std::vector<std::string> refreshes() { return renderer_log().with_prefix("refresh"); }

    // Moves the clock to the next tick's deadline and waits until the tick is
    // done (its messages are sent) and its screen update has been shown.
    void tick() {
        // Both counts are taken before the clock moves; taken afterwards, they could already
        // include the new tick.
        const size_t seen = refreshes().size();
        const int done = ticks_done;
        // Adding 59 rounds the division up. For a count of 601 the deadline is 10016666666.67 ns,
        // which becomes 10016666667; rounded down, the clock would stop just short of it and the
        // tick would never come.
        host::set_manual_clock(get_start_time() + (vi_tick_count() * 1000000000 + 59) / 60);
        ASSERT_TRUE(eventually([&] { return refreshes().size() == seen + 1 && ticks_done == done + 1; }));
    }

    // Takes the messages out of the queue, so a test waiting for several has to gather the results
    // of repeated calls.
    std::vector<uint32_t> messages() { return sink.take(queue); }

    bool started = false;
    vorn::testing::MessageSink sink{rdram};
    uint32_t queue = 0;
};

TEST_F(EventThreadsTest, GraphicsTaskReachesCaptureRendererAndThenItsMessages) {
    start();
    set_event_message(event_sp, queue, 0x44);
    set_event_message(event_dp, queue, 0x99);
    register_displaylist_event(queue, 0x66, display_list, OS_EX_DISPLAYLIST_EVENT_SUBMITTED);
    register_displaylist_event(queue, 0x77, display_list, OS_EX_DISPLAYLIST_EVENT_COMPLETED);
    // Registered for another display list, so 0x88 must be missing from the messages below.
    register_displaylist_event(queue, 0x88, 0x80100100, OS_EX_DISPLAYLIST_EVENT_COMPLETED);

    submit_rsp_task(rdram, graphics_task);
    // No wait is needed: submit_rsp_task hands the task to the capture on the calling thread
    // before it queues the action.
    ASSERT_EQ(host::capture_submits().size(), 1u);
    EXPECT_EQ(host::capture_submits()[0].task[12], display_list);

    std::vector<uint32_t> got;
    ASSERT_TRUE(eventually([&] {
        for (uint32_t m : messages()) got.push_back(m);
        return got.size() >= 4;
    }));
    // The order follows the graphics thread's steps: submitted (0x66), SP (0x44), DP (0x99),
    // completed (0x77).
    EXPECT_EQ(got, (std::vector<uint32_t>{0x66, 0x44, 0x99, 0x77}));
    EXPECT_EQ(renderer_log().count("task 0x80100000"), 1u);

    // Display-list registrations fire once.
    submit_rsp_task(rdram, graphics_task);
    got.clear();
    ASSERT_TRUE(eventually([&] {
        for (uint32_t m : messages()) got.push_back(m);
        return got.size() >= 2;
    }));
    EXPECT_EQ(got, (std::vector<uint32_t>{0x44, 0x99}));
}

TEST_F(EventThreadsTest, OtherTasksRunOnTheSpTaskThread) {
    // Static, because the callback is a lambda without captures. It adds the task type, so a total
    // of 2 means one run of the audio task.
    static std::atomic<int> runs{0};
    set_rsp_callbacks({nullptr, [](uint8_t*, const OSTask* task) {
                           runs += static_cast<int>(task->type);
                           return true;
                       }});
    start();
    set_event_message(event_sp, queue, 0x44);
    set_event_message(event_dp, queue, 0x99);
    submit_rsp_task(rdram, audio_task);
    ASSERT_TRUE(eventually([] { return runs.load() == 2; }));
    // The SP task thread posts no DP event, so 0x99 must not appear although it is registered.
    EXPECT_TRUE(eventually([&] { return messages() == std::vector<uint32_t>{0x44}; }));
    EXPECT_TRUE(host::capture_submits().empty());
}

TEST_F(EventThreadsTest, AFailedSpTaskIsReportedAndEndsTheRuntime) {
    using RunTask = bool (*)(uint8_t*, const OSTask*);
    // The two ways to fail, returning false and throwing, must end in the same report; the
    // exception's own text goes to stderr instead.
    const RunTask failing[] = {
        [](uint8_t*, const OSTask*) { return false; },
        [](uint8_t*, const OSTask*) -> bool { throw std::runtime_error("Unresearched non-graphics RSP task (D-020)"); },
    };
    size_t failures = 0;
    for (RunTask run_task : failing) {
        set_rsp_callbacks({nullptr, run_task});
        // The second failure runs on the threads of the first, which shows that the SP task thread
        // goes on taking tasks after it has reported a failure.
        if (!started) start();
        set_event_message(event_sp, queue, 0x44);
        submit_rsp_task(rdram, audio_task);
        ++failures;
        ASSERT_TRUE(eventually([&] { return vorn::testing::recorded_runtime_errors().size() == failures; }));
    }
    EXPECT_EQ(vorn::testing::recorded_runtime_errors(),
              (std::vector<std::string>{"Failed to execute task type: 2", "Failed to execute task type: 2"}));
    EXPECT_TRUE(vrt::runtime_exited.load());
    EXPECT_TRUE(messages().empty());  // the failed tasks are not reported as done
}

// Covers a status whose text depends on the chosen API, one with a fixed reason and one without
// any text. In all three cases init_events must throw and leave no thread behind.
TEST_F(EventThreadsTest, RendererFailureTexts) {
    const std::string hint = "\nPlease make sure your GPU drivers and your OS are up to date.";
    struct Case {
        uint32_t status;
        uint32_t api;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {3, 2, {"An error has been encountered on startup: Unable to initialize Vulkan." + hint}},
        {2, 3, {"An error has been encountered on startup: Metal is not supported on this platform. Please select a "
                "different graphics API."}},
        {5, 0, {}},
    };
    // Recorded errors pile up over the cases, so each case compares just the entries added since
    // the previous one.
    size_t reported = 0;
    for (const Case& c : cases) {
        vorn::testing::set_fake_renderer({false, c.status, c.api, true});
        try {
            init_events(rdram, {1, 0});
            ADD_FAILURE() << "no exception for status " << c.status;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Failed to initialize the renderer");
        }
        const auto reports = vorn::testing::recorded_runtime_errors();
        EXPECT_EQ(std::vector<std::string>(reports.begin() + reported, reports.end()), c.reports) << c.status;
        reported = reports.size();
        // Neither the VI thread nor the task threads are left running.
        for (const char* name : {"VI Thread", "Gfx Thread", "SP Task Thread"}) {
            EXPECT_TRUE(vorn::testing::thread_gone(name)) << name;
        }
    }
    // A renderer that was created but is not ready is still destroyed, because the graphics thread
    // owns it and returns.
    EXPECT_EQ(renderer_log().count("destroyed"), 3u);
}

TEST_F(EventThreadsTest, PlaceholdersAndNoMessagesBeforeTheGameStarts) {
    // Both events are registered before the first tick, so the empty queue at the end is due to
    // the game not having started.
    set_event_message(event_ai, queue, 0xA1);
    set_vi_retrace_event(queue, 0x56, 1);
    start();
    tick();
    tick();
    // Three ticks, one from start() and two here, alternate between two framebuffers that lie
    // 0x25800 bytes apart.
    EXPECT_EQ(renderer_log().with_prefix("placeholder"),
              (std::vector<std::string>{"placeholder 0x80700000", "placeholder 0x80725800", "placeholder 0x80700000"}));
    // Each screen update carries the image of the tick before it.
    EXPECT_EQ(refreshes(), (std::vector<std::string>{"refresh 0x00000000", "refresh 0x00700280", "refresh 0x00725A80"}));
    EXPECT_TRUE(messages().empty());
    // 75 and 2.0 differ from the initial 60 and 1.0, so they must have come from the renderer.
    // They are stored after a refresh is logged, but the earlier refreshes have finished storing
    // them by now.
    EXPECT_EQ(get_display_refresh_rate(), 75);
    EXPECT_EQ(get_resolution_scale(), 2.0f);
}

TEST_F(EventThreadsTest, RetraceMessagesAfterTheGameStarts) {
    start();
    set_event_message(event_ai, queue, 0xA1);
    // With an interval of 2 the retrace message comes on every second tick, while the AI message
    // comes on all of them. Registering after start() keeps its first tick out of the count.
    set_vi_retrace_event(queue, 0x56, 2);
    vrt::game_state.store(vrt::game_state_started);
    std::vector<std::vector<uint32_t>> per_tick;
    for (int i = 0; i < 4; ++i) {
        tick();
        per_tick.push_back(messages());
    }
    const std::vector<std::vector<uint32_t>> expected = {{0x56, 0xA1}, {0xA1}, {0x56, 0xA1}, {0xA1}};
    EXPECT_EQ(per_tick, expected);
    const size_t placeholders = renderer_log().with_prefix("placeholder").size();
    tick();
    // Once the game has started, a tick no longer draws a placeholder, so the number stays the
    // same.
    EXPECT_EQ(renderer_log().with_prefix("placeholder").size(), placeholders);
}

TEST_F(EventThreadsTest, AStallSkipsTheMissedTicks) {
    start();
    const int64_t before = vi_tick_count();
    host::advance_clock(2001000000);  // two seconds and a millisecond, not a pause
    ASSERT_TRUE(eventually([&] { return refreshes().size() == 2 && ticks_done == 2; }));
    // The clock went from 10 s to 12.001 s, which passes 120 ticks of 1/60 s. The count moves on
    // by all of them, although one refresh and one callback have run.
    EXPECT_EQ(vi_tick_count(), before + 120);
    // The manual clock stands still during this real sleep, so a further refresh could only be a
    // missed tick made up for.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(refreshes().size(), 2u);  // no burst of owed ticks
    tick();
    EXPECT_EQ(vi_tick_count(), before + 121);
}

TEST_F(EventThreadsTest, ClosedPauseGateHoldsTheTicks) {
    start();
    host::close_pause_gate();
    // 100 ms makes six ticks due. The gate is closed first, so the VI thread is held there before
    // it can show any of them.
    host::advance_clock(100000000);
    ASSERT_TRUE(eventually([] { return host::threads_in_pause_gate() == 1; }));
    EXPECT_EQ(refreshes().size(), 1u);
    host::open_pause_gate();
    EXPECT_TRUE(eventually([&] { return refreshes().size() == 2; }));
}

TEST_F(EventThreadsTest, WaitingForTheNextTick) {
    start();
    // The waiter notes the tick it waits beyond before it passes the gate:
    // once it is held there beside the VI thread, the next tick is the one
    // it waits for, however late its thread started.
    host::close_pause_gate();
    auto waiter = std::async(std::launch::async, [] { wait_next_vi_tick(); });
    ASSERT_TRUE(eventually([] { return host::threads_in_pause_gate() == 2; }));
    host::open_pause_gate();
    // A wait of zero seconds just asks for the state: opening the gate without moving the clock
    // must not release the waiter.
    EXPECT_EQ(waiter.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    tick();
    EXPECT_TRUE(eventually([&] { return waiter.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));

    // Paused: the waiter sits in the gate; at exit it unwinds.
    host::close_pause_gate();
    auto paused = std::async(std::launch::async, [] {
        try {
            wait_next_vi_tick();
            // Reached if the wait returns normally, which would mean that the exit did not unwind
            // it.
            return false;
        } catch (const thread_terminated&) {
            return true;
        }
    });
    ASSERT_TRUE(eventually([] { return host::threads_in_pause_gate() >= 1; }));
    vrt::quit();
    EXPECT_TRUE(paused.get());
}

TEST_F(EventThreadsTest, ConfigurationUpdatesReachTheRenderer) {
    start();
    renderer::GraphicsConfig config;
    config.options[0] = 5;
    config.options[renderer::GraphicsConfig::rate_mode_word] = 2;
    config.options[renderer::GraphicsConfig::manual_rate_word] = 30;
    renderer::set_graphics_config(config);
    // This wait also settles the display rate used below: the same thread handles the first
    // refresh before this action, so the 75 is stored by then.
    EXPECT_TRUE(eventually([] { return renderer_log().count("config 5") == 1; }));
    // The target rate is read from the current configuration directly and does not depend on the
    // renderer having applied it.
    EXPECT_EQ(get_target_frame_rate(60), 30u);
    config.options[renderer::GraphicsConfig::rate_mode_word] = 1;
    renderer::set_graphics_config(config);
    EXPECT_EQ(get_target_frame_rate(60), 75u);
    config.options[renderer::GraphicsConfig::rate_mode_word] = 0;
    renderer::set_graphics_config(config);
    EXPECT_EQ(get_target_frame_rate(20), 20u);
}

TEST_F(EventThreadsTest, ShutDownComesAfterTheRendererIsReleased) {
    start();
    vrt::quit();
    // Joined from another thread, because the call blocks until the renderer is released further
    // down.
    auto joined = std::async(std::launch::async, [] { join_event_threads(); });
    EXPECT_EQ(joined.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(renderer_log().count("shut_down"), 0u);
    vrt::renderer_release.release();
    joined.get();
    const auto log = renderer_log().entries();
    ASSERT_GE(log.size(), 2u);
    // The graphics thread shuts the renderer down and then destroys it on returning, so these are
    // the last two entries.
    EXPECT_EQ(log[log.size() - 2], "shut_down");
    EXPECT_EQ(log.back(), "destroyed");
    started = false;
}

TEST_F(EventThreadsTest, UnregisteredAndUnknownEventsSendNothing) {
    set_event_message(7, queue, 0x70);
    set_event_message(event_pi, queue, 0x80);
    post_pi_event();
    // Queue 0 removes the registration, so of the two PI posts just the first delivers 0x80; the
    // SI event was never registered.
    set_event_message(event_pi, 0, 0x80);
    post_pi_event();
    post_si_event();
    EXPECT_EQ(messages(), std::vector<uint32_t>{0x80});
}

TEST_F(EventThreadsTest, PreinitStartsTheLayerInOrder) {
    preinit(rdram, {1, 0});
    started = true;
    // preinit makes the calling thread both the game thread and the init thread.
    EXPECT_TRUE(is_game_thread());
    EXPECT_TRUE(is_init_thread());
    for (const char* name : {"Gfx Thread", "SP Task Thread", "VI Thread", "Timer Thread"}) {
        // A thread names itself once it runs.
        EXPECT_TRUE(eventually([&] { return vorn::testing::thread_running(name); })) << name;
    }
    // preinit has already started the timers, so a second start is refused.
    EXPECT_THROW(init_timers(rdram), std::logic_error);
    vorn::testing::end_runtime();
    started = false;
    for (const char* name : {"Gfx Thread", "SP Task Thread", "VI Thread", "Timer Thread"}) {
        EXPECT_TRUE(vorn::testing::thread_gone(name)) << name;
    }
}

TEST_F(EventThreadsTest, PreinitStopsWhenTheRendererIsNotReady) {
    vorn::testing::set_fake_renderer({false, 4, 0, true});
    EXPECT_THROW(preinit(rdram, {1, 0}), std::runtime_error);
    for (const char* name : {"VI Thread", "Timer Thread", "Gfx Thread", "SP Task Thread"}) {
        EXPECT_TRUE(vorn::testing::thread_gone(name)) << name;
    }
    // Ending the runtime joins nothing that never started.
    vrt::quit();
    // init_events joined its threads before it threw, so their handles are no longer joinable and
    // this returns without waiting for the renderer's release.
    join_event_threads();
    stop_timers();
}

}  // namespace

namespace {

TEST_F(EventThreadsTest, GuestEditsRaceNoPlaceholderTick) {
    // Before the game starts the VI thread writes placeholders into the next
    // state while a guest thread may already edit it; both hold the lock.
    start();
    std::atomic<bool> done{false};
    std::thread editor([&] {
        while (!done) {
            swap_framebuffer(rdram, 0x80380000);
            set_vi_black(true);
            ensure_vi_mode();
            set_vi_black(false);
        }
    });
    for (int i = 0; i < 5; ++i) {
        tick();
    }
    done = true;
    // Joined before the state is read, so the editor's last round is complete.
    editor.join();
    const ViState next = next_vi_state();
    // Either side may have written last: the editor's address or one of the two placeholders is
    // valid, but a mixture is not.
    EXPECT_TRUE(next.framebuffer == 0x80380000 || next.framebuffer == 0x80700000 || next.framebuffer == 0x80725800);
    EXPECT_EQ(next.mode, &default_vi_mode);
}

TEST(EventsDeathTest, UnknownDisplayListEventTypeIsRefused) {
    // 3 lies just past the last known type, so the check ends the child process in which the death
    // test runs the call.
    EXPECT_DEATH(register_displaylist_event(0x80600000, 1, 0x80100000, 3),
                 "event_type <= OS_EX_DISPLAYLIST_EVENT_COMPLETED");
}

}  // namespace
