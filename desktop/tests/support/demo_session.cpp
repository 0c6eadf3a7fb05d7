/*
 * Runs a game session in a forked child and judges it by numbers sent back as text over a pipe.
 * While the session runs, the shared watch samples its ring of draw lists and rendered frames, and
 * reads the demo's state words out of the newest list's copy of guest memory. Waiting for frames
 * drives that sampling, since each state word read polls the ring first. The observations are
 * gathered around stopping the session, and the parent then checks them against what the demo
 * should have drawn, played and counted. The suite's setup prepares the module folder once, and
 * tests without one are skipped.
 */
#include "desktop/tests/support/demo_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "desktop/session.h"
#include "desktop/tests/demo_module.h"
#include "desktop/tests/session_start_fixtures.h"
#include "testing/build_paths.h"

namespace vorn::desktop::test {

// One per process. After a fork the child fills its own copy, so results reach the parent only
// through the observations.
RingWatch watch;

void RingWatch::poll() {
    Session& session = Session::instance();
    std::array<std::shared_ptr<const vorn::gfx::DrawList>, frame_ring_slots> lists;
    std::array<std::shared_ptr<const RenderedFrame>, frame_ring_slots> frames;
    uint64_t latest = 0;
    {
        // Only the pointers are copied under the lock. The shared ownership keeps lists and frames
        // alive after it is released, even if the session replaces their slots meanwhile.
        std::lock_guard lock(session.session_mutex);
        lists = session.draw_lists;
        frames = session.frames;
        latest = session.latest_frame;
    }
    for (size_t slot = 0; slot < frame_ring_slots; ++slot) {
        // The task is marked as seen only when both halves are present, so a list whose frame is
        // not rendered yet is taken by a later poll. A slot replaced between two polls is missed.
        if (lists[slot] && frames[slot] && tasks_seen.insert(lists[slot]->task).second) {
            see(*lists[slot], *frames[slot]);
        }
    }
    // The latest frame number serves directly as a slot index. Its list is used even without a
    // rendered frame, and an empty slot leaves the earlier state words in place.
    if (lists[latest]) {
        newest = lists[latest];
        for (size_t i = 0; i < state.size(); ++i) {
            state[i] = word_at(DEMO_STATE_ADDR + 4 * static_cast<uint32_t>(i));
        }
    }
}

uint32_t RingWatch::word_at(uint32_t address) const {
    if (!newest) {
        return 0;
    }
    // The mask drops the top three address bits, so 0x80000400 becomes offset 0x400. The snapshot
    // is big-endian, hence the bytes are joined by hand, and the address must lie inside it.
    const uint8_t* word = newest->rdram.data() + (address & 0x1FFFFFFF);
    return uint32_t{word[0]} << 24 | uint32_t{word[1]} << 16 | uint32_t{word[2]} << 8 | word[3];
}

void RingWatch::see(const vorn::gfx::DrawList& list, const RenderedFrame& frame) {
    const uint64_t rects = list.rects.size();
    fewest_rects = std::min(fewest_rects, rects);
    most_rects = std::max(most_rects, rects);
    fewest_textures = std::min<uint64_t>(fewest_textures, list.textures.size());
    most_textures = std::max<uint64_t>(most_textures, list.textures.size());
    fewest_pixels = std::min(fewest_pixels, frame.output.pixels_written);
    // A list is consistent when each of the three opcodes occurs once per rectangle and 0xDF once
    // in all: 6 rectangles need counts of 6, 6, 6 and 1.
    if (list.op_counts[0xE4] != rects || list.op_counts[0xE1] != rects || list.op_counts[0xF1] != rects ||
        list.op_counts[0xDF] != 1) {
        ++inconsistent_lists;
    }
    // The callback is optional. It runs once per task, after poll has released the session mutex.
    if (on_frame) {
        on_frame(list, frame);
    }
}

uint32_t state_word(int index) {
    watch.poll();
    return watch.state[static_cast<size_t>(index)];
}

Observations run_in_child(const std::function<void(Observations&)>& scenario) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Output still buffered at the fork would exist in both processes and be printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        Observations seen;
        int code = 0;
        // A failed scenario still sends what it had observed, and the exit code tells the parent
        // about the failure.
        try {
            scenario(seen);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "scenario failed: %s\n", error.what());
            code = 1;
        }
        std::ostringstream text;
        // 17 significant digits bring every double back unchanged. Keys must not contain spaces,
        // because the parent splits the text at whitespace.
        text << std::setprecision(17);
        for (const auto& [key, value] : seen) {
            text << key << ' ' << value << '\n';
        }
        const std::string bytes = text.str();
        [[maybe_unused]] const ssize_t written = ::write(pipe_ends[1], bytes.data(), bytes.size());
        // _exit does not flush stdio, so messages printed by the scenario would be lost without
        // this.
        std::fflush(nullptr);
        ::_exit(code);
    }
    ::close(pipe_ends[1]);
    std::string bytes;
    char buffer[4096];
    // The loop ends once no write end is open, which is why the parent closes its own first.
    // Reading comes before waitpid because a child blocked on a full pipe would never exit.
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    Observations seen;
    std::istringstream in(bytes);
    std::string key;
    double value;
    while (in >> key >> value) {
        seen[key] = value;
    }
    return seen;
}

bool wait_for_frames(uint32_t frames, std::chrono::milliseconds limit) {
    return wait_until([&] { return state_word(DEMO_STATE_WORD_FRAMES) >= frames; }, limit) &&
           Session::instance().failure_message().empty();
}

void observe_and_stop(Observations& seen, size_t threads_before) {
    Session& session = Session::instance();
    for (int i = 0; i < DEMO_STATE_WORDS; ++i) {
        // Every read polls again, so the words may come from different frames if the game moves on
        // between them.
        seen["state" + std::to_string(i)] = state_word(i);
    }
    seen["session_tasks"] = static_cast<double>(session.tasks.load());
    seen["frames_seen"] = static_cast<double>(watch.tasks_seen.size());
    seen["fewest_rects"] = static_cast<double>(watch.fewest_rects);
    seen["most_rects"] = static_cast<double>(watch.most_rects);
    seen["fewest_textures"] = static_cast<double>(watch.fewest_textures);
    seen["most_textures"] = static_cast<double>(watch.most_textures);
    seen["fewest_pixels"] = static_cast<double>(watch.fewest_pixels);
    seen["inconsistent_lists"] = static_cast<double>(watch.inconsistent_lists);
    seen["vi_fields"] = static_cast<double>(session.vi_fields.load());
    seen["queued_samples"] = static_cast<double>(Session::instance().samples.load());
    seen["failed"] = session.failure_message().empty() ? 0 : 1;
    if (!session.failure_message().empty()) {
        std::fprintf(stderr, "session failure: %s\n", session.failure_message().c_str());
    }
    // Stopping comes after the live counters are read and before the threads are counted.
    session.stop();
    // Converting before subtracting lets the difference go below zero instead of wrapping round.
    seen["threads_left"] = static_cast<double>(thread_count()) - static_cast<double>(threads_before);
}

void expect_demo_ran(const Observations& seen, uint32_t overlay_result) {
    EXPECT_EQ(seen.at("failed"), 0);
    EXPECT_EQ(seen.at("state0"), DEMO_STATE_MAGIC);
    EXPECT_EQ(seen.at("state" + std::to_string(DEMO_STATE_WORD_THREADS)), 7) << "idle, main and graphics threads";
    EXPECT_GT(seen.at("state" + std::to_string(DEMO_STATE_WORD_RETRACES)), 0) << "VI retrace messages";
    EXPECT_GT(seen.at("state" + std::to_string(DEMO_STATE_WORD_TIMER_TICKS)), 0) << "timer messages";
    EXPECT_EQ(seen.at("state" + std::to_string(DEMO_STATE_WORD_OVERLAY)), overlay_result)
        << "the overlay was loaded by DMA and called";
    EXPECT_GT(seen.at("state" + std::to_string(DEMO_STATE_WORD_AUDIO)), 0);
    EXPECT_GT(seen.at("queued_samples"), 0) << "audio samples reached the audio output";
    // One captured graphics task per finished frame (the newest may be in flight).
    const double frames = seen.at("state" + std::to_string(DEMO_STATE_WORD_FRAMES));
    // The counters are read at slightly different moments while the game runs, so they may differ
    // by up to two.
    EXPECT_NEAR(seen.at("session_tasks"), frames, 2);
    EXPECT_GE(seen.at("frames_seen"), 3);
    // Background, logo, tiles, sprite and the digits of two numbers (frame 0
    // has one digit each); white texel, logo, tiles, sprite and font.
    EXPECT_EQ(seen.at("fewest_rects"), 6);
    // Four fixed rectangles and two digits make the 6 above, so a frame with both numbers still at
    // one digit must have been sampled. The limit of 8 allows four digits in all.
    EXPECT_LE(seen.at("most_rects"), 4 + 1 + 3);
    EXPECT_EQ(seen.at("fewest_textures"), 5);
    EXPECT_EQ(seen.at("most_textures"), 5);
    EXPECT_EQ(seen.at("inconsistent_lists"), 0);
    EXPECT_GE(seen.at("fewest_pixels"), 320 * 240) << "every frame fills the screen";
    EXPECT_EQ(seen.at("threads_left"), 0) << "stop ends every thread";
}

void SessionDemo::SetUpTestSuite() {
    const std::filesystem::path program_dir = vorn::build_paths::program_dir();
    // If either is missing, the folder stays empty and SetUp skips each test instead of failing
    // it.
    if (std::filesystem::is_regular_file(demo_rom_path) && std::filesystem::is_directory(program_dir / "setup-resources")) {
        module_folder = shared_demo_module_folder(
            demo_rom_path, program_dir,
            std::filesystem::path(vorn::build_paths::binary_dir()) / "desktop" / "session-e2e-module");
    }
}

void SessionDemo::SetUp() {
    if (module_folder.empty()) {
        GTEST_SKIP() << "needs the demo cartridge, the setup resources and Vrc (demo, resources, tools/vrc)";
    }
    // A module named in the caller's environment would otherwise be loaded in place of the demo's.
    unsetenv("VORN_GAME_MODULE");
}

}  // namespace vorn::desktop::test
