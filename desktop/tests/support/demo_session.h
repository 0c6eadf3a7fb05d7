// The session running the demo cartridge with its real game module, for the
// end-to-end tests: each session runs in a child process of its own (a
// process runs at most one game), the test watches the session's frame ring
// (the demo's state record in the newest draw list's memory image, and the
// lists and images of the frames), and the child hands what it saw to the
// test as "key value" lines.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "demo/rom_layout.h"
#include "desktop/frame_ring.h"
#include "desktop/tests/fake_module/fake_modules.h"

namespace vorn::desktop::test {

using Observations = std::map<std::string, double>;

// Enough frames for the demo's once-a-second timer to fire.
constexpr uint32_t frames_past_one_second = 75;

// What the test sees of the frame ring, polled from the test thread: the
// guest memory image of the newest draw list, and each rendered frame once
// while it is one of the three in the ring.
struct RingWatch {
    std::array<uint32_t, DEMO_STATE_WORDS> state{};
    std::shared_ptr<const vorn::gfx::DrawList> newest;
    std::set<uint64_t> tasks_seen;
    uint64_t fewest_rects = ~0ull, most_rects = 0, fewest_textures = ~0ull, most_textures = 0;
    uint64_t fewest_pixels = ~0ull;  // pixel writes of a rendered frame
    uint64_t inconsistent_lists = 0;  // operation counts that disagree with the rectangles
    std::function<void(const vorn::gfx::DrawList&, const RenderedFrame&)> on_frame;

    void poll();
    void see(const vorn::gfx::DrawList& list, const RenderedFrame& frame);
    // The native 32-bit guest word at the address in the newest image; 0
    // before the first frame.
    uint32_t word_at(uint32_t address) const;
};

extern RingWatch watch;

uint32_t state_word(int index);

// Runs `scenario` in a child process and returns the observations it wrote.
Observations run_in_child(const std::function<void(Observations&)>& scenario);

bool wait_for_frames(uint32_t frames, std::chrono::milliseconds limit = std::chrono::seconds(30));

// What every scenario reports once the game ran: the state record, the
// session's counters, and whether stopping ended every thread.
void observe_and_stop(Observations& seen, size_t threads_before);

// The demo ran as it always does: threads, messages, overlay (with the
// value it returned), audio, and frames of the expected shape.
void expect_demo_ran(const Observations& seen, uint32_t overlay_result = DEMO_OVERLAY_RESULT(DEMO_OVERLAY_ARGUMENT));

// Tests that start the demo; skipped when the demo cartridge, the setup
// resources or Vrc were not built.
class SessionDemo : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;

    static inline std::filesystem::path module_folder;
    vorn::desktop::testing::ScratchFolder scratch;
    std::filesystem::path storage = scratch.path() / "data";
};

}  // namespace vorn::desktop::test
