// Random pointer scripts against the closed-loop guest.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "input/gestures/gesture_recognizer.h"
#include "support/closed_loop_guest.h"
#include "support/fuzz_budget.h"
#include "support/recognizer_checks.h"

namespace vorn::input {
namespace {

using test_support::ClosedLoopGuest;
using test_support::FuzzBudget;
using test_support::PointerEvent;

class RandomScript {
public:
    explicit RandomScript(uint64_t seed) : random_(seed) {}

    double unit() { return std::uniform_real_distribution<double>(0, 1)(random_); }
    bool chance(double p) { return unit() < p; }
    template <class T>
    T pick(std::initializer_list<T> choices) {
        return choices.begin()[static_cast<size_t>(unit() * static_cast<double>(choices.size()))];
    }

    // A point inside the image, outside it, on a 640 x 480 screen or not a number.
    std::pair<double, double> point() {
        const double roll = unit();
        if (roll < 0.7) {
            return {unit() * 320, unit() * 240};
        }
        if (roll < 0.85) {
            return {unit() * 700 - 50, unit() * 540 - 50};
        }
        if (roll < 0.95) {
            return {unit() * 640, unit() * 480};
        }
        return {std::numeric_limits<double>::quiet_NaN(), unit() * 240};
    }

    int32_t phase() { return pick({0, 0, 1, 1, 1, 1, 2, 2, 3}); }

private:
    std::mt19937_64 random_;
};

// Sizes, modes, contexts and freshness the game may show.
void switch_view(RandomScript& script, ClosedLoopGuest& guest, bool context_changes) {
    if (script.chance(0.03)) {
        const int size = script.pick({0, 0, 1, 2});
        guest.view.width = size == 0 ? std::optional<double>(320) : size == 1 ? std::optional<double>(640) : std::nullopt;
        guest.view.height = size == 1 ? 480 : 240;
    }
    if (script.chance(0.03)) {
        guest.view.ui_mode = script.pick<std::optional<std::string>>({"game", "game", "menu", std::nullopt});
    }
    if (script.chance(0.03)) {
        guest.cursor_reports = !guest.cursor_reports;
    }
    if (script.chance(0.02)) {
        guest.divisor = script.pick<std::optional<double>>({3.0, 3.0, std::nullopt});
    }
    if (context_changes) {
        if (script.chance(0.03)) {
            guest.view.ui_context = script.pick<std::optional<double>>({7.0, 8.0, std::nullopt});
        }
        if (script.chance(0.03)) {
            guest.ui_reports = !guest.ui_reports;
        }
        if (script.chance(0.02)) {
            guest.pick_buttons = script.pick<std::optional<double>>({16384.0, 32768.0, std::nullopt});
            guest.pick_target_selected = script.chance(0.5);
        }
    }
}

TEST(GestureProperties, RandomScriptsGiveBoundedSticksAndGestureButtons) {
    FuzzBudget budget(1.0);
    while (budget.next_round()) {
        RandomScript script(budget.seed());
        GestureRecognizer r;
        ClosedLoopGuest guest(script.unit() * 320, script.unit() * 240);
        guest.latency = script.pick({1, 2, 3});
        guest.view.ui_context = script.pick<std::optional<double>>({7.0, std::nullopt});
        for (int field = 0; field < 400; ++field) {
            switch_view(script, guest, true);
            if (script.chance(0.3)) {
                const auto [x, y] = script.point();
                const std::string pointer = script.pick<std::string>({"mouse", "1", "2"});
                const int32_t phase = script.phase();
                r.touch(pointer, phase, x, y, guest.field(), pointer != "mouse", &guest.view);
            }
            const bool blocked = script.chance(0.005);
            const ControllerState state = r.update(guest.view, blocked);
            ASSERT_TRUE(test_support::bounded_stick(state)) << "seed " << budget.seed() << " field " << field;
            ASSERT_TRUE(test_support::gesture_buttons(state.buttons)) << "seed " << budget.seed() << " field " << field;
            if (blocked) {
                ASSERT_EQ(state, ControllerState{}) << "seed " << budget.seed();
                ASSERT_TRUE(test_support::idle(r)) << "seed " << budget.seed();
            }
            r.notice.clear();
            guest.respond(state);
        }
    }
}

TEST(GestureProperties, FingersUpAndAGameThatIgnoresTheStickEndInTheZeroState) {
    // Fingers go down, move, go up, are cancelled or go down again while
    // already down, in any order, while the game changes its screen,
    // interface context and report freshness; then every finger is lifted.
    // The game ignores the stick and no point comes within two units of the
    // parked cursor, so nothing arrives: every action times out or is
    // dropped. From the lift on, the stick moves only while an action or a
    // drag is played. In half the rounds the view holds still from 10 fields
    // before the lift (time enough to drop every action whose interface went
    // away), and then the zero state comes within 362 fields and stays.
    FuzzBudget budget(1.0);
    while (budget.next_round()) {
        RandomScript script(budget.seed());
        GestureRecognizer r;
        ClosedLoopGuest guest(160, 120);
        guest.follows_stick = false;
        guest.view.ui_context = script.pick<std::optional<double>>({7.0, std::nullopt});
        const double lift = 20 + std::floor(script.unit() * 200);
        const bool settles = script.chance(0.5);
        for (double field = 0; field < lift + 420; ++field) {
            if (!settles || field < lift - 10) {
                switch_view(script, guest, true);
            }
            if (field < lift && script.chance(0.3)) {
                auto [x, y] = script.point();
                if (std::fabs(x - 160) <= 2 && std::fabs(y - 120) <= 2) {
                    x += 10;
                }
                const std::string finger = script.pick<std::string>({"1", "2", "3"});
                r.touch(finger, script.phase(), x, y, field, true, &guest.view);
            }
            if (field == lift) {
                std::vector<std::string> down;
                for (const auto& [finger, contact] : r.contacts) {
                    down.push_back(finger);
                }
                for (const std::string& finger : down) {
                    r.touch(finger, 2, 10, 10, field, true, &guest.view);
                }
                ASSERT_TRUE(r.contacts.empty()) << "seed " << budget.seed();
            }
            const ControllerState state = r.update(guest.view, false);
            if (field >= lift && (state.stick_x != 0 || state.stick_y != 0)) {
                ASSERT_TRUE(r.current || r.drag) << "seed " << budget.seed() << " field " << field;
            }
            if (settles && field >= lift + 362) {
                ASSERT_EQ(state, ControllerState{}) << "seed " << budget.seed() << " field " << field;
            }
            r.notice.clear();
            guest.respond(state);
        }
    }
}

}  // namespace
}  // namespace vorn::input
