// Camera pans: the pulse a camera error asks for, the pulse cadence, pans
// driven by the pan pointer and by two fingers against a game that moves its
// camera while Z is held, and the edges of the image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "input/gestures/edge_direction.h"
#include "input/gestures/gesture_recognizer.h"
#include "input/pointer_phase.h"
#include "support/button_masks.h"
#include "support/camera_guest.h"
#include "support/closed_loop_guest.h"
#include "support/fuzz_budget.h"
#include "support/game_screens.h"
#include "support/recognizer_checks.h"

namespace vorn::input {
namespace {

using test_support::ClosedLoopGuest;
using test_support::PointerEvent;
using test_support::raw_stick;
using test_support::ViewChange;

using test_support::Z;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The game screen at field now with the camera at (100, 100) in limits
// 0..300 and a cursor reported this field.
GameView camera_view(double now) {
    GameView view = test_support::play_screen(now);
    view.camera_valid = true;
    view.camera_x = 100;
    view.camera_y = 100;
    view.camera_max_x = 300;
    view.camera_max_y = 300;
    view.camera_divisor = 3;
    return view;
}

// A pan from (150, 120) to (150 - ex, 120 - ey) asks for the camera ex, ey
// away from where it is.
ControllerState pan_by(GestureRecognizer& r, const GameView& view, double ex, double ey) {
    r.pan(phase_down, 150, 120);
    r.pan(phase_move, 150 - ex, 120 - ey);
    return r.update(view, false);
}

TEST(Pan, CameraErrorPulsesZWithAStickThatGrowsWithTheDivisor) {
    struct Case {
        double ex, ey;
        double raw_x, raw_y;  // the deflection the game reads; stick y points up
    };
    for (const Case& c : {Case{5, 0, 7.5, 0}, Case{25, 0, 13.5, 0}, Case{-5, 0, -7.5, 0}, Case{24, 0, 7.5, 0},
                          Case{4.01, 0, 7.5, 0}, Case{0, 5, 0, -7.5}, Case{0, -30, 0, 13.5}, Case{5, -25, 7.5, 13.5},
                          Case{4, 4, 0, 0}, Case{-4, 4, 0, 0}}) {
        GestureRecognizer r;
        const ControllerState state = pan_by(r, camera_view(10), c.ex, c.ey);
        const Point raw = raw_stick(state);
        EXPECT_NEAR(raw.x, c.raw_x, 1e-9) << c.ex << ", " << c.ey;
        EXPECT_NEAR(raw.y, c.raw_y, 1e-9) << c.ex << ", " << c.ey;
        EXPECT_EQ(state.buttons, c.raw_x == 0 && c.raw_y == 0 ? 0 : Z) << c.ex << ", " << c.ey;
        EXPECT_EQ(r.pan_hold.has_value(), state.buttons != 0);
    }
}

TEST(Pan, NoPulseWithoutAUsableCamera) {
    for (const ViewChange& c :
         {ViewChange{"divisor 0.5", [](GameView& v) { v.camera_divisor = 0.5; }},
          ViewChange{"no divisor", [](GameView& v) { v.camera_divisor.reset(); }},
          ViewChange{"divisor not a number", [](GameView& v) { v.camera_divisor = nan; }},
          ViewChange{"camera not valid", [](GameView& v) { v.camera_valid = false; }},
          ViewChange{"cursor report 13 fields old", [](GameView& v) { v.cursor_field = v.fields - 13; }},
          ViewChange{"cursor not valid", [](GameView& v) { v.cursor_valid = false; }}}) {
        GestureRecognizer r;
        GameView view = camera_view(20);
        c.change(view);
        EXPECT_EQ(pan_by(r, view, 30, 30), ControllerState{}) << c.what;
        EXPECT_FALSE(r.pan_hold) << c.what;
        EXPECT_TRUE(r.pan_request) << c.what;
    }
    // The smallest divisor still pulses: 2 x 1 + 1.5.
    GestureRecognizer r;
    GameView view = camera_view(20);
    view.camera_divisor = 1;
    EXPECT_NEAR(raw_stick(pan_by(r, view, 10, 0)).x, 3.5, 1e-9);
}

// The fields at which Z is held while the camera never moves, each field's
// cursor report coming from cursor_field (field).
std::vector<double> z_fields(double (*cursor_field)(double), double end) {
    GestureRecognizer r;
    r.pan(phase_down, 150, 120);
    r.pan(phase_move, 100, 120);
    std::vector<double> fields;
    for (double now = 10; now < end; ++now) {
        GameView view = camera_view(now);
        view.cursor_field = cursor_field(now);
        if (r.update(view, false).buttons == Z) {
            fields.push_back(now);
        }
    }
    return fields;
}

TEST(Pan, PulsesLastTwoFieldsAndComeEightApartOnceANewerReportArrived) {
    // Reports of the field itself: a pulse every 8 fields.
    EXPECT_EQ(z_fields([](double now) { return now; }, 35), (std::vector<double>{10, 11, 18, 19, 26, 27, 34}));
    // Reports 9 fields late: after the pulse at 10-11 the report of field 13
    // (later than the pulse's end at 12) arrives at 22, and after the pulse
    // at 22-23 that of field 25 at 34.
    EXPECT_EQ(z_fields([](double now) { return now - 9; }, 36), (std::vector<double>{10, 11, 22, 23, 34, 35}));
}

TEST(Pan, AStaleCursorReportEndsThePulse) {
    GestureRecognizer r;
    r.pan(phase_down, 150, 120);
    r.pan(phase_move, 100, 120);
    EXPECT_EQ(r.update(camera_view(10), false).buttons, Z);
    GameView stale = camera_view(11);
    stale.cursor_field = -2;
    EXPECT_EQ(r.update(stale, false), ControllerState{});
    EXPECT_FALSE(r.pan_hold);
    // Fresh again: the next pulse does not wait for the old rest.
    EXPECT_EQ(r.update(camera_view(12), false).buttons, Z);
}

TEST(Pan, ANonFinitePointEndsThePanAndStartsNone) {
    GestureRecognizer r;
    r.pan(phase_down, 150, 120);
    r.pan(phase_move, 100, 120);
    ASSERT_EQ(r.update(camera_view(10), false).buttons, Z);
    r.pan(phase_move, nan, 120);
    EXPECT_TRUE(test_support::idle(r));
    EXPECT_EQ(r.update(camera_view(11), false), ControllerState{});
    for (const auto& [x, y] : {std::pair{nan, 120.0}, std::pair{150.0, std::numeric_limits<double>::infinity()}}) {
        GestureRecognizer start;
        start.pan(phase_down, x, y);
        EXPECT_FALSE(start.pan_request);
        EXPECT_EQ(start.update(camera_view(10), false), ControllerState{});
    }
    // A move without a pan changes nothing; an up ends the pan.
    GestureRecognizer moves;
    moves.pan(phase_move, 10, 10);
    EXPECT_FALSE(moves.pan_request);
    moves.pan(phase_down, 10, 10);
    moves.pan(phase_up, 50, 10);
    EXPECT_TRUE(test_support::idle(moves));
}

TEST(Pan, TheTargetStaysInsideTheCameraLimits) {
    GestureRecognizer r;
    GameView view = camera_view(10);
    view.camera_min_x = 90;
    view.camera_max_x = 120;
    view.camera_min_y = 95;
    view.camera_max_y = 100;
    r.pan(phase_down, 150, 120);
    r.pan(phase_move, 100, 200);  // asks for (150, 20)
    r.update(view, false);
    EXPECT_EQ(r.pan_request->anchor.camera_x, 120);
    EXPECT_EQ(r.pan_request->anchor.camera_y, 95);
    r.pan(phase_move, 190, 100);  // 90 back and 100 up from there
    view.fields = 11;
    view.cursor_field = 11;
    r.update(view, false);
    EXPECT_EQ(r.pan_request->anchor.camera_x, 90);
    EXPECT_EQ(r.pan_request->anchor.camera_y, 100);
}

// Runs a script against a guest with a camera and returns where it reported
// the camera at the end.
Point pan_camera(const std::vector<PointerEvent>& events, double end) {
    GestureRecognizer r;
    ClosedLoopGuest guest(160, 120, 3);
    test_support::add_camera(guest, {.x = 200, .y = 150});
    for (const test_support::Frame& frame : run_script(r, guest, events, end)) {
        EXPECT_TRUE(frame.state.buttons == 0 || frame.state.buttons == Z) << frame.field;
        EXPECT_TRUE(test_support::bounded_stick(frame.state)) << frame.field;
    }
    return {guest.view.camera_x, guest.view.camera_y};
}

// Finger 1 stays at (100, 100) while finger 2 moves from (200, 150) by
// (-6, -3) a field for 10 fields; finger 1 may lift at a field.
std::vector<PointerEvent> two_finger_drag(std::optional<double> lift) {
    std::vector<PointerEvent> events{{0, "1", phase_down, 100, 100, true}, {0, "2", phase_down, 200, 150, true}};
    for (int k = 1; k <= 10; ++k) {
        events.push_back({double(k), "2", phase_move, 200 - 6.0 * k, 150 - 3.0 * k, true});
        if (lift == k) {
            events.push_back({double(k), "1", phase_up, 100, 100, true});
        }
    }
    return events;
}

TEST(Pan, DraggingTheMapMovesTheCameraAgainstThePointer) {
    // The pan pointer moves 60 right and 30 down in steps; the camera goes
    // 60 left and 30 up, to within 4 units.
    std::vector<PointerEvent> pan;
    for (int k = 0; k <= 10; ++k) {
        pan.push_back({double(k), "mouse", k == 0 ? phase_down : phase_move, 100 + 6.0 * k, 100 + 3.0 * k,
                       false, false, true});
    }
    const Point panned = pan_camera(pan, 300);
    EXPECT_NEAR(panned.x, 140, 4);
    EXPECT_NEAR(panned.y, 120, 4);

    // Two fingers steer with their mean: one still, one moving 60 left and
    // 30 up moves the mean 30 left and 15 up, and the camera 30 right, 15 down.
    const Point steered = pan_camera(two_finger_drag(std::nullopt), 300);
    EXPECT_NEAR(steered.x, 230, 4);
    EXPECT_NEAR(steered.y, 165, 4);
    // Lifting one finger half way stops the steering short of that.
    const Point lifted = pan_camera(two_finger_drag(4), 300);
    EXPECT_LT(lifted.x, 230 - 4);
}

TEST(Pan, RandomPansKeepTheTargetInsideTheLimitsAndTheStickBounded) {
    test_support::FuzzBudget budget(1.0);
    while (budget.next_round()) {
        std::mt19937_64 random(budget.seed());
        auto unit = [&] { return std::uniform_real_distribution<double>(0, 1)(random); };
        const double min_x = unit() * 200 - 100;
        const double min_y = unit() * 200 - 100;
        const double max_x = min_x + unit() * 300;
        const double max_y = min_y + unit() * 300;
        ClosedLoopGuest guest(160, 120, 3);
        test_support::add_camera(guest, {.x = (min_x + max_x) / 2, .y = (min_y + max_y) / 2, .min_x = min_x,
                                         .max_x = max_x, .min_y = min_y, .max_y = max_y,
                                         .divisor = std::floor(unit() * 6) + 1, .gain = unit() * 0.2});
        guest.latency = 1 + static_cast<int>(unit() * 4);
        GestureRecognizer r;
        auto inside = [&](const PanAnchor& anchor) {
            return !anchor.camera_x || (*anchor.camera_x >= min_x && *anchor.camera_x <= max_x &&
                                        *anchor.camera_y >= min_y && *anchor.camera_y <= max_y);
        };
        for (int field = 0; field < 300; ++field) {
            if (unit() < 0.3) {
                const double x = unit() < 0.05 ? nan : unit() * 1000 - 340;
                const double y = unit() * 1000 - 380;
                const int32_t phase = static_cast<int32_t>(unit() * 5) % 4;  // moves twice as often
                if (unit() < 0.6) {
                    r.pan(phase, x, y);
                } else {
                    r.touch(unit() < 0.5 ? "1" : "2", phase, std::fmod(std::fabs(x), 320),
                            std::fmod(std::fabs(y), 240), field, true, &guest.view);
                }
            }
            if (unit() < 0.02) {
                guest.cursor_reports = !guest.cursor_reports;
            }
            const ControllerState state = r.update(guest.view, false);
            ASSERT_TRUE(test_support::bounded_stick(state)) << "seed " << budget.seed() << " field " << field;
            ASSERT_TRUE(!r.pan_request || inside(r.pan_request->anchor)) << "seed " << budget.seed();
            ASSERT_TRUE(!r.two_finger || inside(r.two_finger->anchor)) << "seed " << budget.seed();
            r.notice.clear();
            guest.respond(state);
        }
    }
}

TEST(EdgeDirection, PointsWithinTwoUnitsOfAnEdgeScrollTowardsIt) {
    struct Case {
        double x, y;
        int32_t dx, dy;
    };
    for (const Case& c : {Case{1.9, 238, -1, 1}, Case{2, 237.9, 0, 0}, Case{318, 0, 1, -1}, Case{317.99, 1.99, 0, -1},
                          Case{-5, 500, -1, 1}, Case{nan, nan, 0, 0}}) {
        EXPECT_EQ(edge_direction(c.x, c.y), (std::pair{c.dx, c.dy})) << c.x << ", " << c.y;
    }
}

TEST(GameScreen, NeedsARunningUnpausedPlayScreenWithAMinimapAndAFreshCursor) {
    GameView view = camera_view(100);
    view.minimap = UiRect{2, 180, 62, 238, 77};
    view.cursor_field = 88;
    ASSERT_TRUE(view.on_game_screen());
    struct Case {
        const char* what;
        void (*change)(GameView&);
        bool on_game_screen;
    };
    for (const Case& c : {
             Case{"input active absent", [](GameView& v) { v.input_active.reset(); }, true},
             Case{"input active", [](GameView& v) { v.input_active = true; }, true},
             Case{"input not active", [](GameView& v) { v.input_active = false; }, false},
             Case{"not running", [](GameView& v) { v.running = false; }, false},
             Case{"paused", [](GameView& v) { v.paused = true; }, false},
             Case{"menu", [](GameView& v) { v.ui_mode = "menu"; }, false},
             Case{"no mode", [](GameView& v) { v.ui_mode.reset(); }, false},
             Case{"640 wide", [](GameView& v) { v.width = 640; }, false},
             Case{"no width", [](GameView& v) { v.width.reset(); }, false},
             Case{"no height", [](GameView& v) { v.height.reset(); }, false},
             Case{"no minimap", [](GameView& v) { v.minimap.reset(); }, false},
             Case{"cursor 13 fields old", [](GameView& v) { v.cursor_field = 87; }, false},
             Case{"cursor ahead", [](GameView& v) { v.cursor_field = 101; }, false},
             Case{"no cursor field", [](GameView& v) { v.cursor_field.reset(); }, false},
         }) {
        GameView changed = view;
        c.change(changed);
        EXPECT_EQ(changed.on_game_screen(), c.on_game_screen) << c.what;
    }
}

}  // namespace
}  // namespace vorn::input
