/*
 * Tests the on-screen pad by feeding pointer events to handle_touch with explicit surface sizes
 * and times, then reading back the tracked touches, the holds and the controller state. The time
 * is a plain argument, so the end of a hold can be checked to the exact field. Expected numbers
 * come from the default layout on a 960 x 720 surface or from a square layout whose edges fall on
 * whole numbers. The layout builder is tested separately with out-of-range and non-finite
 * overrides, and a seeded random run checks the limits that must hold for any sequence of touches.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "input/pointer_phase.h"
#include "input/touch_pad.h"
#include "support/fuzz_budget.h"

namespace vorn::input {
namespace {

// The shorter side, 720, sets the diameters: a size of 0.085 gives 61.2 units here.
constexpr double W = 960;
constexpr double H = 720;
constexpr int32_t down = phase_down;
constexpr int32_t move = phase_move;
constexpr int32_t up = phase_up;
constexpr int32_t cancel = phase_cancel;

// Converts button bits to the signed 32-bit type of ControllerState::buttons, so that the
// comparisons are between equal types.
int32_t mask(uint32_t bits) { return static_cast<int32_t>(bits); }

// A 1000 x 1000 surface where the stick is centred at (500, 500) with radius
// 125 and "a" has the same square: every edge lies on exact numbers.
TouchPad square_pad() {
    // A size of 0.25 on 1000 units is a diameter of 250, which puts the edges at 375 and 625. Both
    // 0.5 and 0.25 are exact in binary, so points on an edge need no tolerance.
    TouchPad pad;
    pad.layout.at("stick") = {0.5, 0.5, 0.25, 0.45};
    pad.layout.at("a") = {0.5, 0.5, 0.25, 0.45};
    return pad;
}

// Centres scale with their own side and diameters with the shorter one: the stick is at 0.15 * 960
// = 144 and 0.22 * 720 = 158.4, and its diameter is also 0.22 * 720.
TEST(TouchPad, DefaultGeometryOnTheReferenceSurface) {
    const TouchPad pad;
    const ControlGeometry stick = pad.control_geometry("stick", W, H);
    EXPECT_DOUBLE_EQ(stick.centre_x, 144);
    EXPECT_DOUBLE_EQ(stick.centre_y, 158.4);
    EXPECT_DOUBLE_EQ(stick.diameter, 158.4);
    const ControlGeometry a = pad.control_geometry("a", W, H);
    EXPECT_DOUBLE_EQ(a.centre_x, 864);
    EXPECT_DOUBLE_EQ(a.centre_y, 158.4);
    EXPECT_DOUBLE_EQ(a.diameter, 61.2);
    // A surface smaller than the control puts its centre at half.
    TouchPad oversized;
    // Written straight into the layout, so the size limit of 0.3 does not apply. The diameter is
    // 20 on a 10 x 10 surface; the upper bound 10 - 10 = 0 is applied first and the lower bound 10
    // last, so the centre ends at 10.
    oversized.layout.at("stick").size = 2;
    const ControlGeometry tiny = oversized.control_geometry("stick", 10, 10);
    EXPECT_DOUBLE_EQ(tiny.centre_x, 10);
    EXPECT_DOUBLE_EQ(tiny.centre_y, 10);
    EXPECT_THROW(pad.control_geometry("x", W, H), std::out_of_range);
}

TEST(TouchPad, StickIsADiscAndButtonsAreSquaresWithEdgesInside) {
    const TouchPad pad = square_pad();
    struct Case {
        const char* control;
        double x, y;
        bool inside;
    };
    // The point (625, 625) tells the shapes apart: it is a corner of the square but about 177
    // units from the centre, beyond the disc's radius of 125.
    for (const Case& c : {Case{"stick", 625, 500, true}, Case{"stick", 500, 375, true},
                          Case{"stick", 625.001, 500, false}, Case{"stick", 625, 625, false},
                          Case{"a", 625, 625, true}, Case{"a", 375, 375, true}, Case{"a", 625.001, 625, false},
                          Case{"a", 500, 374.999, false}}) {
        EXPECT_EQ(pad.hit(c.control, c.x, c.y, 1000, 1000), c.inside) << c.control << " " << c.x << " " << c.y;
    }
}

TEST(TouchPad, FingersOnTheStickAndOnButtons) {
    TouchPad pad = square_pad();
    // The stick wins where it overlaps "a" (table order).
    EXPECT_TRUE(pad.handle_touch("1", down, 500, 500, 0, 1000, 1000));
    EXPECT_EQ(pad.touches.at("1").control, "stick");
    // A second finger on the stick is swallowed.
    EXPECT_TRUE(pad.handle_touch("2", down, 510, 500, 0, 1000, 1000));
    // The call reports the finger as handled, which keeps it from the gestures, but stores no
    // contact for it.
    EXPECT_EQ(pad.touches.size(), 1u);
    // Two fingers may hold one button.
    TouchPad buttons;
    const ControlGeometry a = buttons.control_geometry("a", W, H);
    EXPECT_TRUE(buttons.handle_touch("1", down, a.centre_x, a.centre_y, 0, W, H));
    // Five units off the centre is still within the half width of 30.6. Outside editing, the
    // one-finger limit applies only to the stick.
    EXPECT_TRUE(buttons.handle_touch("2", down, a.centre_x + 5, a.centre_y, 0, W, H));
    EXPECT_EQ(buttons.touches.size(), 2u);
    EXPECT_EQ(buttons.controller_state(0, W, H).buttons, mask(button_a));
    // A down on no control is left to the gestures; so is a move of an unknown pointer.
    EXPECT_FALSE(buttons.handle_touch("3", down, 480, 400, 0, W, H));
    // Only a down can start a contact, so an untracked pointer that moves over "a" does not press
    // it.
    EXPECT_FALSE(buttons.handle_touch("4", move, a.centre_x, a.centre_y, 0, W, H));
    EXPECT_FALSE(buttons.handle_touch("4", up, 480, 400, 0, W, H));
}

TEST(TouchPad, TapHoldsAndSlidingOffReleases) {
    TouchPad pad;
    const ControlGeometry a = pad.control_geometry("a", W, H);
    // Down and up share field 100, so only the hold keeps the button pressed afterwards. It ends
    // at 100 + 6 = 106 and the comparison is strict: pressed at 105, released at 106.
    EXPECT_TRUE(pad.handle_touch("f", down, a.centre_x, a.centre_y, 100, W, H));
    EXPECT_TRUE(pad.handle_touch("f", up, a.centre_x, a.centre_y, 100, W, H));
    EXPECT_EQ(pad.controller_state(100, W, H).buttons, mask(button_a));
    EXPECT_EQ(pad.controller_state(105, W, H).buttons, mask(button_a));
    EXPECT_EQ(pad.controller_state(106, W, H).buttons, 0);

    const ControlGeometry b = pad.control_geometry("b", W, H);
    EXPECT_TRUE(pad.handle_touch("g", down, b.centre_x, b.centre_y, 200, W, H));
    EXPECT_EQ(pad.controller_state(200, W, H).buttons, mask(button_b));
    // A full diameter from the centre is twice the half width, so the finger is outside. The hold
    // from field 200 would run to 206; a zero at 201 shows that sliding off drops the hold along
    // with the contact.
    EXPECT_TRUE(pad.handle_touch("g", move, b.centre_x + b.diameter, b.centre_y, 201, W, H));
    EXPECT_EQ(pad.controller_state(201, W, H).buttons, 0);
    EXPECT_TRUE(pad.touches.empty());
}

TEST(TouchPad, StickDeflectionFromDeadZoneToRim) {
    struct Case {
        double dx, dy;  // offset from the centre in radii
        double x, y;    // expected stick
    };
    // With m as the offset's length in radii, the deflection is (m - 0.15) / 0.85, capped at 1. An
    // offset of 0.575 gives 0.425 / 0.85 = 0.5, while (1.2, 1.6) has m = 2 and keeps only its
    // direction, (0.6, 0.8).
    for (const Case& c : {Case{0.1, 0, 0, 0}, Case{0, 0.15, 0, 0}, Case{0, 1, 0, 1}, Case{-1, 0, -1, 0},
                          Case{0, -3, 0, -1}, Case{0.575, 0, 0.5, 0}, Case{0.6, 0.8, 0.6, 0.8},
                          Case{1.2, 1.6, 0.6, 0.8}}) {
        TouchPad pad;
        const ControlGeometry g = pad.control_geometry("stick", W, H);
        const double radius = g.diameter / 2;
        // Down inside the stick, then the finger slides to the offset.
        EXPECT_TRUE(pad.handle_touch("f", down, g.centre_x, g.centre_y, 0, W, H));
        // The slide is needed because a down beyond the rim would miss the stick. Once held, the
        // stick follows the finger anywhere: the offset of -3 radii even lies below the surface,
        // at a negative y.
        EXPECT_TRUE(pad.handle_touch("f", move, g.centre_x + c.dx * radius, g.centre_y + c.dy * radius, 0, W, H));
        const ControllerState state = pad.controller_state(0, W, H);
        // The tolerance also covers the dead-zone edge, where rounding may leave the offset a hair
        // above 0.15 and give a tiny deflection.
        EXPECT_NEAR(state.stick_x, c.x, 1e-12) << c.dx << " " << c.dy;
        EXPECT_NEAR(state.stick_y, c.y, 1e-12) << c.dx << " " << c.dy;
        EXPECT_EQ(state.buttons, 0);
    }
}

// The stick's disc ends at y = 158.4 + 79.2 = 237.6, and (144, 400) falls in the gap between the
// D-pad squares, so the second down really hits nothing.
TEST(TouchPad, ASecondDownOfAHeldStickOffEveryControlKeepsTheStick) {
    TouchPad pad;
    const ControlGeometry g = pad.control_geometry("stick", W, H);
    EXPECT_TRUE(pad.handle_touch("f", down, g.centre_x, g.centre_y, 0, W, H));
    EXPECT_TRUE(pad.handle_touch("f", move, g.centre_x, g.centre_y + g.diameter, 1, W, H));
    // The same pointer goes down again where no control lies, above the stick.
    EXPECT_TRUE(pad.handle_touch("f", down, g.centre_x, 400, 2, W, H));
    ASSERT_EQ(pad.touches.count("f"), 1u);
    EXPECT_EQ(pad.touches.at("f").control, "stick");
    EXPECT_EQ(pad.touches.at("f").y, 400);
    // The offset has no x part and is about 3 radii long, so the deflection is capped at exactly 1
    // and the states can be compared without a tolerance.
    EXPECT_EQ(pad.controller_state(2, W, H), (ControllerState{0, 0, 1}));
    // Without a previous touch such a down is not the pad's.
    EXPECT_FALSE(pad.handle_touch("g", down, g.centre_x, 400, 2, W, H));
}

TEST(TouchPad, SurfaceWithoutAreaGivesButtonsButNoStick) {
    TouchPad pad;
    const ControlGeometry g = pad.control_geometry("stick", W, H);
    const ControlGeometry a = pad.control_geometry("a", W, H);
    EXPECT_TRUE(pad.handle_touch("s", down, g.centre_x, g.centre_y, 0, W, H));
    EXPECT_TRUE(pad.handle_touch("s", move, g.centre_x, g.centre_y + g.diameter / 2, 0, W, H));
    EXPECT_TRUE(pad.handle_touch("a", down, a.centre_x, a.centre_y, 0, W, H));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Zero, negative, NaN and infinite sides each fail the usable-surface check, whichever of the
    // two sides has the bad value.
    for (const auto& [width, height] : {std::pair{0.0, 720.0}, std::pair{960.0, -1.0}, std::pair{nan, 720.0},
                                        std::pair{960.0, infinity}}) {
        // The hold set at field 0 ended at field 6, so at field 10 the button comes from the
        // finger's contact alone.
        EXPECT_EQ(pad.controller_state(10, width, height), (ControllerState{mask(button_a), 0, 0}))
            << width << " x " << height;
    }
    // Reading the state with a bad surface changes no contact: the finger one radius above the
    // centre gives full deflection again.
    const ControllerState usable = pad.controller_state(10, W, H);
    EXPECT_EQ(usable.buttons, mask(button_a));
    EXPECT_NEAR(usable.stick_y, 1, 1e-12);
}

TEST(TouchPad, GamepadsSuspensionAndCancel) {
    TouchPad pad;
    const ControlGeometry a = pad.control_geometry("a", W, H);
    const ControlGeometry b = pad.control_geometry("b", W, H);
    pad.set_gamepad_connected(3, true);
    EXPECT_FALSE(pad.active());
    EXPECT_FALSE(pad.handle_touch("f", down, a.centre_x, a.centre_y, 0, W, H));
    EXPECT_TRUE(pad.touches.empty());
    // A cancel is handled before the gamepad check, so it returns true even though the pad is
    // inactive and does not track this pointer.
    EXPECT_TRUE(pad.handle_touch("f", cancel, 0, 0, 0, W, H));
    pad.set_gamepad_connected(3, false);
    EXPECT_TRUE(pad.active());

    // A cancel drops every hold, not only the cancelled pointer's.
    EXPECT_TRUE(pad.handle_touch("f", down, a.centre_x, a.centre_y, 100, W, H));
    // From here "a" is pressed only by its hold, which would last to field 106; its absence at 101
    // is therefore due to the cancel of "h".
    EXPECT_TRUE(pad.handle_touch("f", up, a.centre_x, a.centre_y, 100, W, H));
    EXPECT_TRUE(pad.handle_touch("g", down, b.centre_x, b.centre_y, 100, W, H));
    EXPECT_TRUE(pad.handle_touch("h", cancel, 0, 0, 101, W, H));
    EXPECT_EQ(pad.controller_state(101, W, H).buttons, mask(button_b));  // g still holds "b"

    // Suspending releases the contact of "g", so "b" does not come back by itself when the
    // suspension ends.
    pad.set_suspended(true);
    EXPECT_TRUE(pad.touches.empty());
    EXPECT_FALSE(pad.handle_touch("f", down, a.centre_x, a.centre_y, 102, W, H));
    EXPECT_EQ(pad.controller_state(102, W, H), ControllerState{});
    pad.set_suspended(false);
    pad.visible = false;
    EXPECT_FALSE(pad.handle_touch("f", down, a.centre_x, a.centre_y, 103, W, H));
}

TEST(TouchPad, EditingSelectsAndDragsOneControlPerFinger) {
    TouchPad pad;
    pad.set_editing(true);
    const ControlGeometry start = pad.control_geometry("start", W, H);
    EXPECT_TRUE(pad.handle_touch("f", down, start.centre_x + 10, start.centre_y, 0, W, H));
    EXPECT_EQ(pad.selected, "start");
    // The centre jumps to the finger instead of keeping the 10-unit grab offset: 480 + 10 = 490,
    // so x becomes 490 / 960.
    EXPECT_DOUBLE_EQ(pad.layout.at("start").x, (start.centre_x + 10) / W);
    EXPECT_TRUE(pad.handle_touch("g", down, start.centre_x + 10, start.centre_y, 0, W, H));  // swallowed
    EXPECT_EQ(pad.touches.size(), 1u);
    // 2000 / 960 is above 1 and is clamped to 0.98. Leaving the control's square does not end a
    // drag, unlike a press outside editing.
    EXPECT_TRUE(pad.handle_touch("f", move, 2000, 300, 1, W, H));
    EXPECT_DOUBLE_EQ(pad.layout.at("start").x, 0.98);
    EXPECT_DOUBLE_EQ(pad.layout.at("start").y, 300 / H);
    EXPECT_EQ(pad.controller_state(1, W, H), ControllerState{});
    // Holds are set only outside editing, so placing a button leaves no press behind.
    EXPECT_TRUE(pad.hold_until.empty());

    // Both changes overshoot their limits: 0.085 + 1 stops at 0.3 and 0.45 - 1 stops at 0.1.
    pad.adjust_selected(1, -1);
    EXPECT_DOUBLE_EQ(pad.layout.at("start").size, 0.3);
    EXPECT_DOUBLE_EQ(pad.layout.at("start").opacity, 0.1);
    pad.selected = "nothing";
    EXPECT_THROW(pad.adjust_selected(0.01, 0), std::out_of_range);
    pad.set_editing(false);
    EXPECT_TRUE(pad.touches.empty());
}

TEST(TouchLayout, OverridesAreClampedAndBadValuesIgnored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    PlacementOverrides overrides;
    // A finite value out of range is clamped, while NaN, an infinity or a missing value falls back
    // to the table. The infinite x of "b" thus becomes its default 0.80, not the limit 0.98.
    overrides["a"] = {1.5, nan, 0.5, std::nullopt};
    overrides["b"] = {infinity, -1, 0.01, 2};
    overrides["stick"] = {std::nullopt, std::nullopt, nan, -infinity};
    overrides["start"] = {0.3, 0.4, 0.2, 0.5};
    overrides["unknown"] = {0.5, 0.5, 0.1, 0.5};
    const TouchLayout layout = make_touch_layout(&overrides);
    struct Case {
        const char* name;
        ControlPlacement expected;
    };
    for (const Case& c : {Case{"a", {0.98, 0.22, 0.3, 0.45}}, Case{"b", {0.80, 0.02, 0.04, 0.9}},
                          Case{"stick", {0.15, 0.22, 0.22, 0.45}}, Case{"start", {0.3, 0.4, 0.2, 0.5}},
                          Case{"dleft", {0.04, 0.52, 0.085, 0.45}}}) {
        EXPECT_EQ(layout.at(c.name), c.expected) << c.name;
    }
    // The unknown name adds no entry, so the layout keeps exactly the table's controls.
    EXPECT_EQ(layout.size(), 15u);
    EXPECT_EQ(layout.count("unknown"), 0u);
    EXPECT_EQ(make_touch_layout(nullptr), TouchPad{}.layout);
    for (const TouchControl& control : touch_controls()) {
        EXPECT_DOUBLE_EQ(make_touch_layout(nullptr).at(std::string(control.name)).size,
                         control.name == "stick" ? 0.22 : 0.085);
    }
}

// Random fingers on random layouts and surfaces.
TEST(TouchPad, RandomTouchesGiveBoundedStatesAndZeroOnceReleased) {
    // The union of the bits in the table; a state with any other bit set fails the check below.
    uint32_t table_mask = 0;
    for (const TouchControl& control : touch_controls()) {
        table_mask |= static_cast<uint32_t>(control.buttons);
    }
    const char* ids[] = {"1", "2", "mouse"};
    test_support::FuzzBudget budget(0.5);
    while (budget.next_round()) {
        std::mt19937_64 random(budget.seed());
        std::uniform_real_distribution<double> unit(0, 1);
        PlacementOverrides overrides;
        for (const TouchControl& control : touch_controls()) {
            if (unit(random) < 0.5) {
                // The ranges reach past the limits, with x and y from -0.1 to 1.1 and size from 0
                // to 0.4, so the clamping takes part in the run.
                overrides[std::string(control.name)] = {unit(random) * 1.2 - 0.1, unit(random) * 1.2 - 0.1,
                                                        unit(random) * 0.4, unit(random)};
            }
        }
        TouchPad pad;
        pad.layout = make_touch_layout(&overrides);
        const double width = 100 + unit(random) * 1900;
        const double height = 100 + unit(random) * 1900;
        double now = 0;
        for (int event = 0; event < 200; ++event) {
            // Adds 0, 1 or 2 fields, so events can share a field and holds can run out between
            // events.
            now += std::floor(unit(random) * 3);
            const std::string id = ids[static_cast<int>(unit(random) * 3)];
            // Truncation gives 0 to 3, which covers down, move, up and cancel.
            const auto phase = static_cast<int32_t>(unit(random) * 4);
            pad.handle_touch(id, phase, unit(random) * width, unit(random) * height, now, width, height);
            if (unit(random) < 0.01) {
                // Either change also releases all contacts and holds, and later downs are refused
                // while the gamepad stays connected.
                pad.set_gamepad_connected(0, unit(random) < 0.5);
            }
            const ControllerState state = pad.controller_state(now, width, height);
            ASSERT_TRUE(std::isfinite(state.stick_x) && std::isfinite(state.stick_y)) << "seed " << budget.seed();
            ASSERT_LE(std::hypot(state.stick_x, state.stick_y), 1 + 1e-12) << "seed " << budget.seed();
            ASSERT_EQ(static_cast<uint32_t>(state.buttons) & ~table_mask, 0u) << "seed " << budget.seed();
        }
        for (const char* id : ids) {
            // An up removes its contact even while a gamepad is connected, so after this loop only
            // holds can be left.
            pad.handle_touch(id, up, 0, 0, now, width, height);
        }
        // No press is later than now, so no hold ends after now + 6, and a hold no longer counts
        // at its end field.
        ASSERT_EQ(pad.controller_state(now + 6, width, height), ControllerState{}) << "seed " << budget.seed();
    }
}

}  // namespace
}  // namespace vorn::input
