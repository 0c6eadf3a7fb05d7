// The main-loop gap monitor over timelines of frame starts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/loop_gap_monitor.h"

namespace vorn::shell {
namespace {

// Feeds a LoopGapMonitor frame-start times in nanoseconds and compares what observe() returns: a
// report line or nothing. The first test gives each timeline a new monitor, because the last stamp
// and the suppression count carry over from call to call. The second sets phase times between two
// calls and checks how the report splits the gap.
constexpr uint64_t ms = 1000000;

struct Frame {
    uint64_t now_ns;
    std::string state;
    std::optional<std::string> line;
};

struct Timeline {
    const char* name;
    std::vector<Frame> frames;
};

TEST(LoopGapMonitor, Timelines) {
    const std::string quiet_300 = "VORN loop gap 300 ms (tick 0, scripts 0, draw 0, present 0, outside 300)";
    // A gap must exceed 200 ms: 1200 ms to 1400 ms plus 1 ns is reported, printed in whole
    // milliseconds as 200. After the report at 1300 ms, the 300 ms gaps ending at 1700 and 2100
    // are held back, so the one ending at 2500 carries +2.
    const Timeline timelines[] = {
        {"first call", {{5000 * ms, "", std::nullopt}}},
        {"exactly the threshold", {{1000 * ms, "", {}}, {1200 * ms, "", {}}, {1400 * ms + 1, "", std::string(
              "VORN loop gap 200 ms (tick 0, scripts 0, draw 0, present 0, outside 200)")}}},
        {"repeats suppressed",
         {{1000 * ms, "", {}},
          {1300 * ms, "", quiet_300},
          {1400 * ms, "", {}},
          {1700 * ms, "", {}},
          {1800 * ms, "", {}},
          {2100 * ms, "", {}},
          {2200 * ms, "", {}},
          {2500 * ms, "", quiet_300 + " +2 similar suppressed"}}},
        {"state before the count",
         {{1000 * ms, "", {}},
          {1300 * ms, "", quiet_300},
          {1400 * ms, "", {}},
          {1700 * ms, "", {}},
          {2400 * ms, "occluded,unfocused",
           "VORN loop gap 700 ms (tick 0, scripts 0, draw 0, present 0, outside 700) [occluded,unfocused] +1 similar "
           "suppressed"}}},
        {"clock going back", {{5000 * ms, "", {}}, {1000 * ms, "", {}}, {1150 * ms, "", {}}}},
    };
    for (const Timeline& t : timelines) {
        SCOPED_TRACE(t.name);
        LoopGapMonitor monitor;
        for (const Frame& f : t.frames) {
            EXPECT_EQ(monitor.observe(f.now_ns, f.state), f.line) << "at " << f.now_ns / ms << " ms";
            EXPECT_EQ(monitor.stamp_ns, f.now_ns);
        }
    }
}

TEST(LoopGapMonitor, PhasesOfThePreviousFrameAndOutsideClamped) {
    LoopGapMonitor monitor;
    monitor.observe(0, "");
    // The phases add up to 360 ms within a 300 ms gap, so the remainder of -60 is shown as outside
    // 0.
    monitor.tick_ns = 100 * ms;
    monitor.scripts_ns = 50 * ms;
    monitor.draw_ns = 200 * ms;
    monitor.present_ns = 10 * ms;
    EXPECT_EQ(monitor.observe(300 * ms, ""),
              "VORN loop gap 300 ms (tick 100, scripts 50, draw 200, present 10, outside 0)");
}

}  // namespace
}  // namespace vorn::shell
