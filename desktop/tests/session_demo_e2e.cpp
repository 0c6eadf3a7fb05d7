// The session running the demo cartridge with its real game module, built
// from the demo ROM by the setup library with the staged resources and Vrc.
// No window: each captured task is decoded and rendered for real, and the
// test watches the session's frame ring (support/demo_session.h).
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "audio/audio.h"
#include "demo/rom_layout.h"
#include "desktop/session.h"
#include "desktop/tests/demo_module.h"
#include "desktop/tests/session_start_fixtures.h"
#include "desktop/tests/support/demo_session.h"
#include "setup/build_run.h"
#include "testing/build_paths.h"
#include "testing/golden_images/golden_image.h"

namespace vorn::desktop::test {
namespace {

namespace golden = vorn::testing::golden;

const fs::path program_dir = vorn::build_paths::program_dir();
const fs::path golden_folder = vorn::build_paths::gfx_golden_dir();
const fs::path golden_failures = fs::path(vorn::build_paths::binary_dir()) / "golden-failures";

constexpr uint32_t button_right = 0x0100;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

using DemoState = std::array<uint32_t, DEMO_STATE_WORDS>;

// The state record of the newest frame, all of one frame.
DemoState newest_state() {
    watch.poll();
    return watch.state;
}

// The first boot: threads, VI messages, timer, overlay, graphics tasks, audio,
// the controller and the FlashRAM counter; the running demo's CPU use.
void first_boot(const fs::path& storage, Observations& seen) {
    const size_t threads_before = thread_count();
    Session& session = Session::instance();
    session.start_from_file(demo_rom_path, storage);
    if (!wait_for_frames(frames_past_one_second)) {
        throw std::runtime_error("the demo did not run: " + session.failure_message());
    }

    // Right on the D-pad moves the sprite 2 pixels per frame. Both readings
    // are of frames whose guest saw the button, held from before the first
    // until after the second, so every frame the guest counted between them
    // saw it too.
    session.controllers[0].buttons.store(button_right);
    DemoState pressed{}, held{};
    const bool saw_press = wait_until([&] {
        pressed = newest_state();
        return pressed[DEMO_STATE_WORD_BUTTONS] == button_right;
    });
    const bool saw_ten_frames = saw_press && wait_until([&] {
        held = newest_state();
        return held[DEMO_STATE_WORD_FRAMES] >= pressed[DEMO_STATE_WORD_FRAMES] + 10;
    });
    session.controllers[0].buttons.store(0);
    seen["buttons_seen"] = saw_ten_frames && held[DEMO_STATE_WORD_BUTTONS] == button_right ? 1 : 0;
    seen["frames_held"] =
        static_cast<double>(held[DEMO_STATE_WORD_FRAMES]) - static_cast<double>(pressed[DEMO_STATE_WORD_FRAMES]);
    seen["sprite_moved"] = static_cast<double>(held[DEMO_STATE_WORD_SPRITE_X]) -
                           static_cast<double>(pressed[DEMO_STATE_WORD_SPRITE_X]);

    // CPU use over two seconds of steady running.
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    const uint64_t fields_start = session.vi_fields.load();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    seen["cpu_percent"] = 100.0 * (cpu_seconds() - cpu_start) / wall;
    seen["vi_per_second"] = static_cast<double>(session.vi_fields.load() - fields_start) / wall;
    observe_and_stop(seen, threads_before);
}

void later_boot(const fs::path& storage, Observations& seen) {
    const size_t threads_before = thread_count();
    Session::instance().start_from_file(demo_rom_path, storage);
    if (!wait_for_frames(frames_past_one_second)) {
        throw std::runtime_error("the demo did not run: " + Session::instance().failure_message());
    }
    observe_and_stop(seen, threads_before);
}

void copy_module(const fs::path& from, const fs::path& storage) { copy_demo_module(from, storage); }

TEST_F(SessionDemo, RunsTheDemoAndTheNextProcessSeesTheSavedCounter) {
    copy_module(module_folder, storage);
    const Observations first = run_in_child([&](Observations& seen) { first_boot(storage, seen); });
    ASSERT_FALSE(first.empty());
    expect_demo_ran(first);
    EXPECT_EQ(first.at("state" + std::to_string(DEMO_STATE_WORD_SAVE_COUNT)), 1);
    ASSERT_EQ(first.at("buttons_seen"), 1) << "the guest saw D-pad right";
    // Every frame between the two readings saw the button. A reading is taken
    // when a frame is submitted, which the guest's main thread may do before or
    // after it counts the frame it has just moved the sprite in: the moves
    // between two readings are the frames counted between them, one more or
    // one fewer.
    const double held = first.at("frames_held");
    const double moved = first.at("sprite_moved");
    EXPECT_GE(held, 10);
    EXPECT_EQ(std::fmod(moved, 2.0), 0.0) << "2 pixels per frame of D-pad right";
    EXPECT_GE(moved, 2 * (held - 1)) << held << " frames of D-pad right";
    EXPECT_LE(moved, 2 * (held + 1)) << held << " frames of D-pad right";
    EXPECT_EQ(fs::file_size(storage / "vorn.fla"), 131072u);
    std::printf("VORN demo CPU use: %.1f %% of one core at %.1f VI ticks per second\n", first.at("cpu_percent"),
                first.at("vi_per_second"));

    const Observations second = run_in_child([&](Observations& seen) { later_boot(storage, seen); });
    ASSERT_FALSE(second.empty());
    expect_demo_ran(second);
    EXPECT_EQ(second.at("state" + std::to_string(DEMO_STATE_WORD_SAVE_COUNT)), 2);
}

TEST_F(SessionDemo, WithoutAModuleTheSessionBuildsItThenStarts) {
    const Observations seen = run_in_child([&](Observations& out) {
        const size_t threads_before = thread_count();
            Session& session = Session::instance();
        // The application's own resources and Vrc lie beside vorn-app; this
        // test program lies elsewhere, so the build gets them named.
        session.build_available = [] { return true; };
        session.game_build.set_setup_function(
            [](const setup::Options& options, const setup::CommandRunner& runner, const setup::Reporter& reporter) {
                setup::Options named = options;
                named.resources_dir = program_dir / "setup-resources";
                named.recompiler = program_dir / "Vrc";
                named.allow_download = false;
                named.jobs = 2;
                return setup::run_setup(named, runner, reporter);
            });
        session.start_from_file(demo_rom_path, storage);
        out["pending_after_start"] = session.pending_start.has_value() ? 1 : 0;
        std::optional<GameBuildReport> report;
        wait_until(
            [&] {
                report = session.poll_game_build();
                return !report || report->state != GameBuildState::running;
            },
            std::chrono::seconds(240));
        out["build_state"] = report ? static_cast<double>(report->state) : -1;
        if (report && report->state == GameBuildState::failed) {
            std::fprintf(stderr, "build failed: %s\n", report->message.c_str());
        }
        if (!wait_for_frames(frames_past_one_second)) {
            throw std::runtime_error("the demo did not run after the build: " + session.failure_message());
        }
        observe_and_stop(out, threads_before);
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.at("pending_after_start"), 1);
    EXPECT_EQ(seen.at("build_state"), static_cast<double>(GameBuildState::started));
    expect_demo_ran(seen);
    EXPECT_TRUE(fs::is_regular_file(storage / "game" / "vorn-game.so"));
    EXPECT_TRUE(fs::is_regular_file(storage / "game" / "receipt.json"));
}

// The first three rendered frames of a first boot with no input, exported
// as RGBA, are the golden images.
TEST_F(SessionDemo, TheFirstThreeFramesMatchTheirGoldenImages) {
    const fs::path frames = scratch.path() / "frames";
    // A first boot each time, in storage of its own.
    const auto first_boot_frames = [&](const fs::path& boot_storage) {
        copy_module(module_folder, boot_storage);
        return run_in_child([&](Observations& out) {
            const size_t threads_before = thread_count();
            std::atomic<int> saved{0};
            watch.on_frame = [&](const vorn::gfx::DrawList& list, const RenderedFrame& frame) {
                if (list.task < 1 || list.task > 3 || list.rects.empty()) {
                    return;
                }
                const vorn::gfx::ColorTarget target = list.rects[0].target;
                const vorn::gfx::RdramView image_bytes{frame.output.rdram.data(), frame.output.rdram.size()};
                golden::Image image{target.width, DEMO_SCREEN_HEIGHT,
                                    vorn::gfx::export_rgba16_target(image_bytes, target, DEMO_SCREEN_HEIGHT)};
                golden::write_png(frames / ("demo_frame_" + std::to_string(list.task) + ".png"), image);
                ++saved;
            };
            // The ring keeps only the last few frames, so it is watched from a
            // thread of its own that runs before the start returns: on a loaded
            // machine the start can return after the game drew its first frames.
            Session& session = Session::instance();
            std::atomic<bool> watching{true};
            std::thread watcher([&] {
                while (watching.load() && saved.load() < 3) {
                    watch.poll();
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
            session.start_from_file(demo_rom_path, boot_storage);
            wait_until([&] { return saved.load() == 3 || !session.failure_message().empty(); },
                       std::chrono::seconds(30));
            watching.store(false);
            watcher.join();
            out["saved"] = saved.load();
            observe_and_stop(out, threads_before);
        });
    };
    // On a heavily loaded machine the watcher can still be kept off the CPU
    // for the few VI fields a frame stays in the ring; a boot whose watcher
    // missed a frame says nothing about the pixels and is run again.
    Observations seen;
    for (int boot = 1; boot <= 3; ++boot) {
        seen = first_boot_frames(storage / ("boot" + std::to_string(boot)));
        if (seen.empty() || seen.at("failed") != 0 || seen.at("saved") == 3) {
            break;
        }
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.at("failed"), 0);
    ASSERT_EQ(seen.at("saved"), 3);
    for (int task = 1; task <= 3; ++task) {
        const std::string name = "demo_frame_" + std::to_string(task) + ".png";
        const std::optional<golden::Image> actual = golden::read_png(frames / name);
        ASSERT_TRUE(actual) << name;
        EXPECT_EQ(golden::compare_with_golden(golden_folder / name, *actual, golden_failures), "");
    }
}

}  // namespace
// Power of the signal at one frequency (Goertzel's single-bin transform).
double power_at(const std::vector<float>& signal, double hz, double rate) {
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double previous = 0.0;
    double before = 0.0;
    for (const float value : signal) {
        const double current = value + coefficient * previous - before;
        before = previous;
        previous = current;
    }
    return previous * previous + before * before - coefficient * previous * before;
}

// The left channel of what the device played from the guest's samples (f32
// stereo frames), without the silence the output filled in where its ring
// ran dry on a busy machine: that comes in runs of whole device periods,
// while the tone itself is silent for at most two frames where it crosses
// zero. What is left is the guest's tone as it produced it, whatever the
// wall clock did meanwhile.
std::vector<float> played_left_channel(const std::string& bytes) {
    constexpr size_t longest_silence_in_the_tone = 2;
    std::vector<float> left;
    size_t silent = 0;
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        float frame[2];
        std::memcpy(frame, bytes.data() + at, sizeof frame);
        if (frame[0] == 0.0f && frame[1] == 0.0f) {
            ++silent;
            continue;
        }
        if (!left.empty() && silent <= longest_silence_in_the_tone) left.insert(left.end(), silent, 0.0f);
        silent = 0;
        left.push_back(frame[0]);
    }
    return left;
}

TEST_F(SessionDemo, TheDemosToneReachesTheAudioDevice) {
    copy_module(module_folder, storage);
    const fs::path device_file = scratch.path() / "device.f32";
    const Observations seen = run_in_child([&](Observations& out) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", device_file.c_str(), 1);
        const size_t threads_before = thread_count();
        Session::instance().start_from_file(demo_rom_path, storage);
        if (!wait_for_frames(frames_past_one_second)) {
            throw std::runtime_error("the demo did not run: " + Session::instance().failure_message());
        }
        out["backend_disk"] = std::string(vorn::audio::backend_name()) == "disk" ? 1 : 0;
        observe_and_stop(out, threads_before);
    });
    ASSERT_FALSE(seen.empty());
    expect_demo_ran(seen);
    EXPECT_EQ(seen.at("backend_disk"), 1);

    std::ifstream in(device_file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<float> left = played_left_channel(bytes);
    // 100 ms of the tone after its 240-frame fade-in.
    ASSERT_GE(left.size(), 240u + 4800u) << "the device played too little of the tone";
    const std::vector<float> tone(left.begin() + 240, left.begin() + 240 + 4800);
    const double at_440 = power_at(tone, 440, 48000);
    for (const double neighbour : {330.0, 380.0, 500.0, 550.0, 880.0}) {
        EXPECT_GT(at_440, 100 * power_at(tone, neighbour, 48000)) << neighbour << " Hz";
    }
}

}  // namespace vorn::desktop::test
