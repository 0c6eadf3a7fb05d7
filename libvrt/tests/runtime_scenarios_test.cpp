// The whole runtime started by vrt::start with the hand-written guest
// program: boot, guest threads, VI pacing, timers, PI DMA with overlays,
// FlashRAM, controller, audio, graphics tasks, pause and quit. Each case runs
// in its own process (the runtime starts once per process).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "guestcore/runtime_flags.h"
#include "guestos/renderer.h"
#include "guestos/vi.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/services_controller.h"
#include "testing/guest_program/guest_program.h"
#include "testing/hooks/test_host.h"
#include "testing/kit/guest_thread_kit.h"
#include "testing/kit/wait_until.h"
#include "testing/runtime_host/runtime_host.h"

namespace {

namespace fs = std::filesystem;
namespace program = vorn::testing::guest_program;
namespace runtime_host = vorn::testing::runtime_host;
namespace host = vorn::testing::host;
using namespace std::chrono_literals;
using vorn::testing::wait_until;

// How long a wait for the runtime's threads lasts before the test gives up:
// only a stuck runtime takes that long, however busy the machine.
constexpr auto patience = 30s;

// Counts the threads of this process, so a test can compare the number before the runtime starts
// with the number after it ends.
size_t host_threads() { return vorn::testing::GuestThreadScenario::host_thread_count(); }

// The process id keeps test processes running side by side out of each other's folders. Anything
// left under the same name is removed first, so no old save can be loaded.
fs::path fresh_storage(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("vorn-runtime-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

bool contains(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return text.find(part) != std::string::npos;
    });
}

// Starts the runtime with the guest program installed and the game started.
class RuntimeScenarioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::alarm(120);  // a scheduling deadlock fails the test instead of hanging it
        storage = fresh_storage(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Sanitizers start a helper thread with the first thread of the
        // process; let that happen before counting.
        std::thread([] {}).join();
        // Taken before the runtime exists; the quit tests expect to return to exactly this number.
        baseline_threads = host_threads();
    }
    void TearDown() override {
        // Ends the runtime before its storage folder is deleted, so no runtime thread is still
        // using the files.
        runtime.reset();
        std::error_code ignored;
        // The form with an error code does not throw, so a failed deletion cannot turn into a test
        // failure.
        fs::remove_all(storage, ignored);
        ::alarm(0);
    }

    // The order matters: the program is installed and its game started before the runtime thread
    // is created with the configuration. Tests that change the configured host, such as a failing
    // renderer, must do so before calling this.
    void start_program() {
        program::install(storage);
        vrt::start_game(program::game_id, "");
        runtime = std::make_unique<runtime_host::RuntimeThread>(runtime_host::make_configuration());
    }
    // A failed assertion here leaves only this helper. The test is marked as failed, but its body
    // goes on after the call.
    void run_to(const std::string& step) { ASSERT_TRUE(program::wait_for_step(step)) << "never reached " << step; }

    fs::path storage;
    size_t baseline_threads = 0;
    std::unique_ptr<runtime_host::RuntimeThread> runtime;
};

TEST_F(RuntimeScenarioTest, BootStartsTheIdleAndMainThreads) {
    start_program();
    run_to("workers");
    const program::Results results = program::results();
    // Stops the test before the iterators below could run past the end of a shorter list.
    ASSERT_GE(results.steps.size(), 5u);
    // Compares only the first five steps, because the guest program keeps running and may already
    // have added more.
    EXPECT_EQ(std::vector<std::string>(results.steps.begin(), results.steps.begin() + 5),
              (std::vector<std::string>{"game_init", "boot", "idle", "main", "workers"}));
    EXPECT_EQ(results.main_priority, 10);
    EXPECT_EQ(results.boot_words,
              (std::vector<uint32_t>{1, 0xB0000000, 0, 0x800000, program::rom_word(0x1000)}));
    // The worker (priority 5) only ran once main blocked, and main took the reply at once.
    EXPECT_EQ(results.ping_pong, (std::vector<uint32_t>{0x100, 0x200}));
    EXPECT_TRUE(vrt::flashram_allowed());
}

TEST_F(RuntimeScenarioTest, RetraceMessagesPaceTheMainThread) {
    start_program();
    run_to("vi");
    const program::Results results = program::results();
    // Also guards the indexing below, as a short list ends the test here.
    ASSERT_EQ(results.retrace_ticks.size(), size_t{program::retrace_messages});
    for (size_t i = 1; i < results.retrace_ticks.size(); ++i) {
        // Both the tick count and the clock must rise strictly: two messages in the same tick
        // would fail.
        EXPECT_GT(results.retrace_ticks[i], results.retrace_ticks[i - 1]);
        EXPECT_GT(results.retrace_clock[i], results.retrace_clock[i - 1]);
    }
    const auto swaps = host::vi_swaps();
    ASSERT_FALSE(swaps.empty());
    EXPECT_EQ(swaps.front().framebuffer, program::framebuffer_address);
    EXPECT_GT(runtime_host::renderer_record().screen_refreshes, 0);
}

TEST_F(RuntimeScenarioTest, TimersFireInDeadlineOrder) {
    start_program();
    run_to("timers");
    // Compares only the order of the messages and not the time between them, so a slow machine
    // does not upset the result.
    EXPECT_EQ(program::results().timer_messages, (std::vector<uint32_t>{0x71, 0x72, 0x72, 0x72}));
}

TEST_F(RuntimeScenarioTest, OverlaysLoadedByDmaAreCalledThroughGetFunction) {
    start_program();
    run_to("overlays");
    const program::Results results = program::results();
    // The words show that the ROM bytes of both overlays arrived in guest memory; the markers show
    // which overlay's function each call reached.
    EXPECT_EQ(results.overlay_words,
              (std::vector<uint32_t>{program::rom_word(program::overlay_a_rom), program::rom_word(program::overlay_b_rom)}));
    EXPECT_EQ(results.overlay_markers, (std::vector<uint32_t>{0xAAAA0001, 0xBBBB0002}));
}

TEST_F(RuntimeScenarioTest, GraphicsTaskReachesCaptureAndRenderer) {
    start_program();
    run_to("graphics");
    const auto captures = host::capture_submits();
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].task[0], 1u);
    // Word 12 of the captured task is the field that the renderer record exposes as data_ptr, so
    // both paths must report the same display list.
    EXPECT_EQ(captures[0].task[12], program::display_list_address);
    const auto record = runtime_host::renderer_record();
    ASSERT_EQ(record.tasks.size(), 1u);
    EXPECT_EQ(record.tasks[0].data_ptr, program::display_list_address);
    EXPECT_EQ(program::results().task_messages, (std::vector<uint32_t>{0x5, 0x9}));
}

TEST_F(RuntimeScenarioTest, ControllerAndAudioCallbacksServeTheGuest) {
    // Controller and audio state are set before the program starts, since it may read them at any
    // point on its way to the "audio" step.
    runtime_host::set_controller(0, {true, 1, 0x8000, 0.5f, 0.0f});
    runtime_host::set_queued_frames(1000);
    start_program();
    run_to("audio");
    const program::Results results = program::results();
    // One bit per port: only port 0 is connected, so only bit 0 is set.
    EXPECT_EQ(results.present_controllers, 0b0001);
    EXPECT_EQ(results.pad_error, 0);
    EXPECT_EQ(results.pad_buttons, 0x8000);
    EXPECT_EQ(results.stick_x, 41);
    EXPECT_EQ(results.stick_y, 0);
    EXPECT_EQ(results.motor_init_result, 0);
    EXPECT_EQ(results.motor_start_result, 0);
    const auto input = runtime_host::input_record();
    EXPECT_GE(input.polls, 1);
    // One entry for switching the motor on and one for switching it off, in that order.
    ASSERT_EQ(input.rumble.size(), 2u);
    EXPECT_TRUE(input.rumble[0].on);
    EXPECT_FALSE(input.rumble[1].on);

    const auto audio = runtime_host::audio_record();
    // The first rate is in place before the program asks for its own.
    EXPECT_EQ(audio.sample_rates, (std::vector<uint32_t>{48000, program::sample_rate}));
    ASSERT_EQ(audio.buffers.size(), 1u);
    EXPECT_EQ(audio.buffers[0], program::audio_samples());
    EXPECT_EQ(results.sample_rate_result, program::sample_rate);
    // The 1000 queued frames count as 4000 bytes at 4 bytes per frame, and the guest is told that
    // figure less sample_rate / 60.
    EXPECT_EQ(results.ai_length, 4000u - program::sample_rate / 60);
}

TEST_F(RuntimeScenarioTest, PauseStopsVideoTicksUntilResumed) {
    start_program();
    run_to("done");
    host::close_pause_gate();
    // The VI thread stops in the gate: it counts no tick and sends no
    // retrace until the gate opens, however long that takes.
    ASSERT_TRUE(wait_until([] { return host::thread_in_pause_gate("VI Thread"); }, patience));
    // Read only once the VI thread is held in the gate, so the tick count cannot move between this
    // line and the opening.
    const int64_t paused_ticks = guestos::vi_tick_count();
    const uint64_t paused_frames = program::frames_after_done();
    host::open_pause_gate();
    EXPECT_TRUE(wait_until(
        [&] { return guestos::vi_tick_count() > paused_ticks + 2 && program::frames_after_done() > paused_frames + 2; },
        patience));
}

TEST_F(RuntimeScenarioTest, QuitWhileThreadsAreBlockedEndsEveryThread) {
    start_program();
    run_to("done");
    // Main waits for a retrace, the worker for a message that never comes,
    // the idle thread in its loop.
    EXPECT_GT(host_threads(), baseline_threads + 4);
    runtime->quit_and_join();
    EXPECT_EQ(runtime->error(), "");
    EXPECT_EQ(host_threads(), baseline_threads);
    EXPECT_TRUE(runtime_host::renderer_record().shut_down);
    EXPECT_TRUE(runtime_host::shown_errors().empty());
}

int host_object = 0;
// Atomic because the runtime's thread increments it while the test thread polls it.
std::atomic<int> pumps{0};
void* create_host() { return &host_object; }
// Gives the window value 0x5150 only when it receives the pointer that create_host returned.
// Finding 0x5150 and thread id 7 in the renderer's record therefore shows that the host object and
// the handle were both passed along.
guestos::renderer::WindowHandle create_window(void* host) {
    return {host == &host_object ? 0x5150u : 0u, 7};
}
void pump_host(void* host) {
    if (host == &host_object) {
        ++pumps;
    }
}

TEST_F(RuntimeScenarioTest, QuitBeforeStartReturns) {
    // Does not use start_program, because no game may be started here; the storage folder then has
    // to be set directly.
    vrt::set_storage_folder(storage);
    vrt::Configuration config = runtime_host::make_configuration();
    // An empty window together with this thread id makes the runtime obtain its window through the
    // host callbacks below.
    config.window_handle = {0, vrt::window_thread_id_create};
    config.host_callbacks = {&create_host, &create_window, &pump_host};
    runtime = std::make_unique<runtime_host::RuntimeThread>(config);
    // Waits until the renderer exists and the host was pumped twice, so the quit meets a runtime
    // that is up but has no game. The result is not tested here; the pump count is checked further
    // down.
    wait_until([] { return runtime_host::renderer_record().created && pumps.load() >= 2; }, patience);
    runtime->quit_and_join();
    EXPECT_EQ(vrt::game_state.load(), uint32_t{vrt::game_state_quit_before_start});
    EXPECT_EQ(runtime->error(), "");
    EXPECT_EQ(host_threads(), baseline_threads);
    EXPECT_GE(pumps.load(), 2);
    EXPECT_EQ(runtime_host::renderer_record().window.window, 0x5150u);
    EXPECT_EQ(runtime_host::renderer_record().window.thread_id, 7u);
    EXPECT_TRUE(runtime_host::renderer_record().shut_down);
    EXPECT_TRUE(fs::is_directory(storage / "mods"));
    EXPECT_TRUE(fs::is_directory(storage / "mod_config"));
    // The mods folder was scanned and "mods.json" applied.
    std::lock_guard lock(vrt::mod_context_mutex);
    const vrt::mods::ModContext& mods = vrt::mod_context();
    EXPECT_EQ(mods.mods_list_path, storage / "mods.json");
    EXPECT_EQ(mods.config_folder, storage / "mod_config");
    EXPECT_TRUE(mods.mods_list_ready);
}

TEST_F(RuntimeScenarioTest, RendererStartFailureEndsTheRuntimeWithItsText) {
    // Set before the start, because the renderer is created while the runtime comes up.
    runtime_host::set_renderer_fails(guestos::renderer::SetupStatus::GraphicsDeviceNotFound);
    start_program();
    // Waits before quit_and_join is called, so the runtime must have ended by itself and not
    // because the test asked it to.
    ASSERT_TRUE(runtime->wait_until_returned(20s)) << "vrt::start did not end after the renderer failed";
    runtime->quit_and_join();
    const auto errors = runtime_host::shown_errors();
    EXPECT_TRUE(contains(errors, "An error has been encountered on startup")) << ::testing::PrintToString(errors);
    EXPECT_TRUE(contains(errors, "Failed to initialize the renderer"));
    // No step was recorded, so the guest program did not get as far as its first one.
    EXPECT_TRUE(program::results().steps.empty());
    EXPECT_EQ(host_threads(), baseline_threads);
}

// Runs the program in a child process up to the FlashRAM step; the exit code
// tells what the page held before the program programmed it.
int run_flash_child(const fs::path& storage) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit codes: 10 if the step was never reached, 11 if the page did not hold the pattern
        // after programming, 1 if it was all 0xFF before, 2 if it already held the pattern, 12 if
        // it held something else.
        int code = 10;
        {
            program::install(storage);
            vrt::start_game(program::game_id, "");
            // Lives in the inner block, so the runtime is destroyed before the child leaves
            // through _exit, which runs no destructors or exit handlers of the test program copied
            // by fork.
            runtime_host::RuntimeThread runtime(runtime_host::make_configuration());
            if (program::wait_for_step("flashram")) {
                const program::Results results = program::results();
                std::vector<uint8_t> pattern(128);
                for (uint32_t i = 0; i < 128; ++i) {
                    pattern[i] = program::flash_pattern_byte(i);
                }
                const bool fresh = results.flash_before == std::vector<uint8_t>(128, 0xFF);
                const bool kept = results.flash_before == pattern;
                code = results.flash_after != pattern ? 11 : fresh ? 1 : kept ? 2 : 12;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that was killed by a signal has no exit code and yields -1, which matches no
    // expected value.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RuntimeScenarioTest, FlashRamSaveSurvivesIntoTheNextProcess) {
    // Both runs share one storage folder and nothing else: each child has its own memory, so the
    // second can only know the page through the save file.
    EXPECT_EQ(run_flash_child(storage), 1) << "first run: a fresh chip, then the page programmed";
    EXPECT_TRUE(fs::is_regular_file(storage / "vorn.fla"));
    EXPECT_EQ(run_flash_child(storage), 2) << "second run: the page as the first run left it";
}

}  // namespace
