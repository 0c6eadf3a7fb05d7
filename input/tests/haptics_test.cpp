/*
 * Replays timed button states through select_haptic and checks the pulse each one gives. One
 * tracker lives for a whole play() call, so each row's outcome depends on the rows before it.
 */
#include <gtest/gtest.h>

#include "input/haptics.h"
#include "input/n64_buttons.h"
#include "support/button_masks.h"

namespace vorn::input {
namespace {

using test_support::A;
using test_support::B;
using test_support::START;

struct Call {
    double seconds;
    int32_t buttons;
    bool pointer;
    uint32_t duration;  // 0: no pulse
    uint32_t strength;
};

void play(const std::vector<Call>& calls) {
    HapticTracker tracker;
    for (const Call& call : calls) {
        const HapticPulse pulse = select_haptic(tracker, call.buttons, call.pointer, call.seconds);
        EXPECT_EQ(pulse.valid, call.duration != 0) << "at " << call.seconds;
        EXPECT_EQ(pulse.duration, call.duration) << "at " << call.seconds;
        EXPECT_EQ(pulse.strength, call.strength) << "at " << call.seconds;
        // The buttons are stored even when no pulse is given, so a press that was held back counts
        // as old by the next call.
        EXPECT_EQ(tracker.buttons, call.buttons);
    }
}

TEST(Haptics, NewPointerPressesOfBAOrStartPulseAtMostEvery60Ms) {
    // The first call ever may pulse; B has priority over A.
    play({{1.00, B | A, true, 22, 170}, {1.03, B | A | START, true, 0, 0}, {1.20, B | A | START, true, 0, 0}});
    // START 0.06 s after the first pulse is late enough.
    play({{1.00, B | A, true, 22, 170}, {1.06, B | A | START, true, 12, 90}});
    play({{5.00, START, true, 12, 90}, {5.10, 0, true, 0, 0}, {5.20, A, true, 12, 90}});
}

TEST(Haptics, OtherButtonsAndDeviceDrivenPressesNeverPulse) {
    const int32_t others = static_cast<int32_t>(button_z | button_l | button_r | button_c_up | button_dpad_left);
    // A is already down from 2.0, so the pointer taking over at 3.0 adds no new press; at 4.0 B
    // does.
    play({{1.0, others, true, 0, 0}, {2.0, others | A, false, 0, 0}, {3.0, others | A, true, 0, 0},
          {4.0, others | A | B, true, 22, 170}});
}

}  // namespace
}  // namespace vorn::input
