// Where the touch controller routes one pointer event while the on-screen
// controller is hidden: the open controller panel, pans, the order button,
// the gestures on the game image, and what happens off the image.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "input/n64_buttons.h"
#include "shell/tests/support/touch_rig.h"

namespace vorn::shell {
namespace {

using testing::running_view;
using testing::TouchRig;

// Each test passes single pointer events to route_pointer and checks two things: the returned
// flag, true when the event was consumed, and what is left in the gesture recognizer. The
// recognizer belongs to the rig's model and is shared state, so tests prepare an open panel, a
// contact or a target in it directly and swap the view to change the screen. Positions are in a
// 960 by 720 reference space whose y grows upward, while the game image is 320 by 240 with y
// growing downward: 480, 360 lands near 160, 120.
constexpr double routing_now = 100;

// Coordinates stay optional so that an event can lack one or both. With pressed and released both
// false the event is a plain move.
ActionEvent pointer_event(std::optional<double> x, std::optional<double> y, bool pressed, bool released) {
    ActionEvent event;
    event.pressed = pressed;
    event.released = released;
    event.x = x;
    event.y = y;
    return event;
}

ActionEvent press(double x, double y) { return pointer_event(x, y, true, false); }
ActionEvent move(double x, double y) { return pointer_event(x, y, false, false); }
ActionEvent release(double x, double y) { return pointer_event(x, y, false, true); }

// g refers into rig, so rig must stay declared before it: members are initialised in declaration
// order.
struct Routed : ::testing::Test {
    TouchRig rig;
    input::GestureRecognizer& g = rig.model.gestures;
    input::GameView view = running_view(routing_now);

    void SetUp() override { rig.touch.start(); }
    // The id "mouse" is also the key of the mouse's contact. Plain motion is passed with an absent
    // action, as only button events carry one here.
    bool mouse(const ActionEvent& event, std::optional<std::string> action = "touch_mouse") {
        return rig.touch.route_pointer(action, "mouse", event, false, view);
    }
    bool finger(const std::string& id, const ActionEvent& event) {
        return rig.touch.route_pointer("touch_multi", id, event, true, view);
    }
};

TEST_F(Routed, APanelReleaseChoosesTheButtonUnderItAndClosesThePanel) {
    struct Case {
        double x;
        double y;
        std::optional<uint32_t> pressed;  // absent: the panel closes without a press
    };
    // Columns are centred at x 354, 480 and 606 and reach 60 to each side, so the first ends at
    // 414 and the next begins at 420. Rows are centred at y 386 and 334 and reach 23 up and down:
    // 409 is the top edge of the upper row, 311 the bottom edge of the lower one, and 360 falls in
    // the gap from 357 to 363.
    const Case cases[] = {
        {480, 360, std::nullopt},  // between the rows
        {354, 386, input::button_a},
        {414, 386, input::button_a},  // 60 from the first column: its edge
        {294, 409, input::button_a},  // the box's far corner
        {415, 386, std::nullopt},  // in the gap between two columns
        {420, 386, input::button_dpad_up},  // the next column's edge
        {480, 334, input::button_dpad_down},
        {606, 386, input::button_b},
        {606, 311, input::button_dpad_right},
        {354, 310.9, std::nullopt},  // below the lower row
        {667, 386, std::nullopt},  // right of the last column
        {20, 20, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        g.panel_open = true;
        // With no opening press held, the very first release is the one that chooses.
        g.panel_press_held = false;
        EXPECT_TRUE(finger("1", release(c.x, c.y)));
        EXPECT_FALSE(g.panel_open);
        // An assertion that stops the test, because the press is dereferenced below when one is
        // expected.
        ASSERT_EQ(g.pending_press.has_value(), c.pressed.has_value());
        if (c.pressed) {
            EXPECT_EQ(g.pending_press->buttons, *c.pressed);
            EXPECT_EQ(g.pending_press->until, routing_now + 8) << "held for 8 fields";
        }
        // Rows share one recognizer. The press chosen at 294, 409 must not still be pending when
        // 415, 386 expects none.
        g.reset();
    }
}

TEST_F(Routed, TheReleaseOfTheOpeningLongPressIsSwallowedAndTheNextOneChooses) {
    // Gives finger 1 a contact dated 40 before routing_now, so that the later check for empty
    // contacts shows the swallowed release really removed it.
    g.touch("1", 0, 160, 120, routing_now - 40, true, &view);
    g.panel_open = true;
    g.panel_press_held = true;

    EXPECT_TRUE(finger("1", press(354, 386))) << "presses are swallowed";
    EXPECT_TRUE(finger("1", move(354, 386))) << "so are moves";
    EXPECT_TRUE(g.panel_open);
    EXPECT_FALSE(g.pending_press);
    EXPECT_TRUE(finger("1", release(354, 386)));
    EXPECT_TRUE(g.panel_open) << "the opening press's release chooses nothing";
    EXPECT_FALSE(g.panel_press_held);
    EXPECT_TRUE(g.contacts.empty());
    EXPECT_FALSE(g.pending_press);

    // The choice comes from another pointer, the mouse: once the opening press is over, the panel
    // is not tied to the finger that opened it.
    EXPECT_TRUE(mouse(release(354, 386)));
    EXPECT_FALSE(g.panel_open);
    ASSERT_TRUE(g.pending_press);
    EXPECT_EQ(g.pending_press->buttons, input::button_a);
}

TEST_F(Routed, TheOrderButtonQueuesBOnTheImageAndIsLeftAloneOffIt) {
    EXPECT_TRUE(mouse(press(480, 360), "pointer_order"));
    ASSERT_EQ(g.actions.size(), 1u);
    EXPECT_EQ(g.actions.front()->buttons, input::button_b);
    EXPECT_EQ(g.actions.front()->source, input::source_mouse);
    EXPECT_NEAR(g.actions.front()->x, 160, 1);
    EXPECT_NEAR(g.actions.front()->y, 120, 1);
    EXPECT_TRUE(mouse(release(480, 360), "pointer_order")) << "its release is consumed and queues nothing";
    EXPECT_EQ(g.actions.size(), 1u);

    // The routing takes the view with each call, so swapping it is enough to leave the game. The
    // queue size checked after it shows that an event which is not consumed queues nothing either.
    view = testing::launcher_view();
    EXPECT_FALSE(mouse(press(480, 360), "pointer_order")) << "the launcher has no image";
    EXPECT_EQ(g.actions.size(), 1u);
}

TEST_F(Routed, TheMiddleButtonPansTheGameScreen) {
    EXPECT_TRUE(mouse(press(480, 360), "pointer_pan"));
    ASSERT_TRUE(g.pan_request);
    EXPECT_NEAR(g.pan_request->anchor.start_x, 160, 1);
    // Motion carries no action: the pan in progress takes it.
    EXPECT_TRUE(mouse(move(600, 360), std::nullopt));
    ASSERT_TRUE(g.pan_request);
    // Reference x 600 divided by 3 is image x 200, while the anchor stays at the 160 where the pan
    // began.
    EXPECT_NEAR(g.pan_request->x, 200, 1);
    EXPECT_TRUE(mouse(release(600, 360), "pointer_pan"));
    EXPECT_FALSE(g.pan_request);
}

TEST_F(Routed, AnEventWithoutBothCoordinatesIsNotConsumedAndChangesNothing) {
    // An open panel takes a release wherever it falls, even at 20, 20. A missing coordinate read
    // as a number would therefore close it and be noticed.
    g.panel_open = true;
    for (const ActionEvent& event : {pointer_event(std::nullopt, 360, false, true),
                                     pointer_event(480, std::nullopt, false, true),
                                     pointer_event(std::nullopt, std::nullopt, true, false)}) {
        EXPECT_FALSE(mouse(event, "pointer_pan"));
        EXPECT_FALSE(finger("1", event));
        EXPECT_TRUE(g.panel_open);
        EXPECT_FALSE(g.pan_request);
    }
}

TEST_F(Routed, PressesOnTheImageReachTheGestures) {
    EXPECT_TRUE(mouse(press(480, 360)));
    // Contacts are keyed by pointer id, so the mouse and finger 7 are held side by side.
    ASSERT_EQ(g.contacts.count("mouse"), 1u);
    EXPECT_NEAR(g.contacts.at("mouse")->x, 160, 1);
    EXPECT_TRUE(finger("7", press(240, 180)));
    EXPECT_EQ(g.contacts.count("7"), 1u);
    EXPECT_EQ(g.contacts.at("7")->touch, 1);
}

TEST_F(Routed, AWindowPixelPositionWinsOverTheReferencePosition) {
    rig.native.output = {1280, 720};  // the image spans pixels 160 to 1120
    ActionEvent event = press(20, 360);  // off the image in the reference space
    // The image is 960 pixels wide and starts at 160, so pixel 640 is (640 - 160) / 3 = 160 in the
    // image. Had the reference x of 20 been used, the press would have missed the image.
    event.pixel_x = 640;
    event.pixel_y = 361;
    EXPECT_TRUE(mouse(event));
    ASSERT_EQ(g.contacts.count("mouse"), 1u);
    EXPECT_NEAR(g.contacts.at("mouse")->x, 160, 1);
    EXPECT_NEAR(g.contacts.at("mouse")->y, 120, 1);
}

TEST_F(Routed, AMouseDragLeavingTheGameScreensImageFollowsItsEdge) {
    rig.native.output = {1280, 720};
    // The press must land on the image first, since it creates the contact that the later moves
    // drag along the edge.
    ASSERT_TRUE(mouse(press(480, 360)));
    EXPECT_TRUE(mouse(move(20, 360), std::nullopt)) << "left of the image, inside the window";
    ASSERT_EQ(g.contacts.count("mouse"), 1u);
    EXPECT_NEAR(g.contacts.at("mouse")->x, 0, 0.5);
    EXPECT_NEAR(g.contacts.at("mouse")->y, 120, 1);
    EXPECT_TRUE(mouse(move(480, 1000), std::nullopt)) << "above the window while the button is held";
    // Reference y 1000 is past the top at 720, so the contact is held at the image's top row,
    // which is y 0.
    EXPECT_NEAR(g.contacts.at("mouse")->y, 0, 0.5);
}

TEST_F(Routed, OffTheImageAnEventGoesOnAndEndsTheGesturesThatHeldIt) {
    rig.native.output = {1280, 720};
    view = running_view(routing_now, 320, 240, "menu");  // not the game screen: nothing is clamped
    ASSERT_TRUE(mouse(press(480, 360)));
    // Set by hand so that its disappearance can be seen after the move off the image.
    g.menu_hover = input::Point{10, 10};
    EXPECT_FALSE(mouse(move(20, 360), std::nullopt));
    EXPECT_FALSE(g.menu_hover);
    EXPECT_TRUE(g.contacts.empty()) << "the pointer's contact is dropped with a reset";

    // A hovering finger off the image leaves the gestures alone.
    g.last_target = input::LastTarget{5, 5, input::source_touch, nullptr};
    EXPECT_FALSE(finger("3", move(20, 360)));
    EXPECT_TRUE(g.last_target);
    // Its release ends whatever was under way.
    EXPECT_FALSE(finger("3", release(20, 360)));
    // Unlike the hover before it, the release clears the target although finger 3 never had a
    // contact.
    EXPECT_FALSE(g.last_target);
}

TEST_F(Routed, AMouseLeavingTheImageDropsTheTargetItSetButNotAFingers) {
    rig.native.output = {1280, 720};
    view = running_view(routing_now, 320, 240, "menu");
    struct Case {
        const char* what;
        uint8_t source;
        bool touch;
        bool kept;
    };
    // The target is dropped only when a mouse set it and a mouse leaves. If either side is a
    // finger it is kept, so a stray pointer of one kind does not cancel what the other kind chose.
    const Case cases[] = {
        {"mouse target, mouse move", input::source_mouse, false, false},
        {"finger target, mouse move", input::source_touch, false, true},
        {"mouse target, finger move", input::source_mouse, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.last_target = input::LastTarget{5, 5, c.source, nullptr};
        const bool consumed = c.touch ? finger("2", move(20, 360)) : mouse(move(20, 360), std::nullopt);
        EXPECT_FALSE(consumed);
        EXPECT_EQ(g.last_target.has_value(), c.kept);
    }
}

}  // namespace
}  // namespace vorn::shell
