// Player 1's direct cursor over the real recognizer: which point the session
// is asked to place the guest cursor at, what an accepted placement does to
// the controller state, and the cursor pick under a pan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "input/gestures/gesture_recognizer.h"
#include "input/n64_buttons.h"
#include "shell/tests/support/input_rig.h"
#include "shell/tests/support/touch_rig.h"

namespace vorn::shell {
namespace {

using testing::ControllerCall;
using testing::InputRig;

// The field of the test frames. Fresh contacts start at it too, and the placement requests must
// carry it.
constexpr double cursor_now = 50;

// Writes the target straight into the recognizer, without pointer events, so a case can pick its
// source freely. It has to run before the frame that reads it.
void last_target(InputRig& rig, double x, double y, uint8_t source) {
    rig.model.gestures.last_target = input::LastTarget{x, y, source, nullptr};
}

// A pointer that went down this very field, so it is no long press.
std::shared_ptr<input::Contact> fresh_contact(uint8_t touch) {
    // The position equals that of the touch targets below, and start and current point are the
    // same, so the contact has not moved either.
    auto contact = std::make_shared<input::Contact>();
    contact->start_x = contact->x = 90;
    contact->start_y = contact->y = 80;
    contact->start_field = cursor_now;
    contact->touch = touch;
    return contact;
}

// Each case prepares a fresh rig, runs one frame and checks both sides of it: the point in the
// placement request and the state sent to port 1.
TEST(DirectCursor, ThePointAskedForAndWhatAnAcceptedPlacementSends) {
    struct Case {
        const char* name;
        // Given to the rig as its configuration; an empty text leaves the defaults, with direct
        // mouse on.
        std::string settings;
        std::function<void(InputRig&)> setup;
        // Empty means that a request is still made, but without a point.
        std::optional<Point> point;
        ControllerCall port1;  // with the placement accepted
    };
    // No buttons and a centred stick: the cursor is placed directly, so the stick does not have to
    // move it.
    const ControllerCall rest{1, 0, 0, 0};
    const Case cases[] = {
        {"the mouse's last target", "", [](InputRig& r) { last_target(r, 100, 120, input::source_mouse); },
         Point{100, 120}, rest},
        {"the mouse resting on the right edge pushes the camera", "",
         [](InputRig& r) { last_target(r, 319, 120, input::source_mouse); }, Point{319, 120},
         {1, input::button_z, 0.5, 0}},
        {"the mouse on the top edge", "", [](InputRig& r) { last_target(r, 100, 1, input::source_mouse); },
         Point{100, 1}, {1, input::button_z, 0, 0.5}},
        {"direct mouse off", "vorn.direct_mouse=0",
         [](InputRig& r) { last_target(r, 100, 120, input::source_mouse); }, std::nullopt, rest},
        {"a finger's target while it is down", "",
         [](InputRig& r) {
             // The target and the contact belong together: both are touch and both lie at 90, 80.
             last_target(r, 90, 80, input::source_touch);
             r.model.gestures.contacts["1"] = fresh_contact(1);
         },
         Point{90, 80}, rest},
        {"the mouse's target while a pointer is down", "",
         [](InputRig& r) {
             // The same position with a mouse target and a contact that is not a touch; here the
             // pointer being down suppresses the point.
             last_target(r, 90, 80, input::source_mouse);
             r.model.gestures.contacts["mouse"] = fresh_contact(0);
         },
         std::nullopt, rest},
        {"a script's target", "", [](InputRig& r) { last_target(r, 90, 80, input::source_script); }, std::nullopt,
         rest},
        {"a key held", "",
         [](InputRig& r) {
             last_target(r, 100, 120, input::source_mouse);
             ActionEvent right;
             right.pressed = true;
             // The action is handled before the frame below runs, so the session gets its view by
             // hand first.
             r.native.view = testing::running_view(cursor_now);
             r.controller.handle_action("right", right);
         },
         std::nullopt, {1, 0, 1, 0}},
        {"the controller panel open", "",
         [](InputRig& r) {
             last_target(r, 100, 120, input::source_mouse);
             r.model.gestures.panel_open = true;
         },
         std::nullopt, rest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig(c.settings);
        rig.controller.start();
        // Accepted in all cases, so the port state shows the effect of a placement wherever a
        // point was asked for.
        rig.native.accept_requests = true;
        c.setup(rig);
        rig.frame(testing::running_view(cursor_now));
        // Stops the test here on a wrong count, since the next line indexes the first request.
        ASSERT_EQ(rig.native.direct_requests.size(), 1u);
        const std::optional<Point>& asked = rig.native.direct_requests[0].point;
        EXPECT_EQ(asked.has_value(), c.point.has_value());
        // A mismatch was already reported above without ending the test, so both sides are checked
        // before they are read.
        if (asked && c.point) {
            EXPECT_EQ(asked->x, c.point->x);
            EXPECT_EQ(asked->y, c.point->y);
        }
        EXPECT_EQ(rig.native.direct_requests[0].field, cursor_now);
        EXPECT_EQ(rig.native.port_calls(1).at(0), c.port1);
    }
}

// Two rigs with the same touch target: in the first the session accepts the placement, in the
// second accept_requests keeps its default, which this test relies on to refuse.
TEST(DirectCursor, AnAcceptedPlacementSubmitsTheDragAndDropsTheMotion) {
    InputRig rig;
    rig.controller.start();
    rig.native.accept_requests = true;
    last_target(rig, 100, 120, input::source_touch);
    // The drag has the same source as the last target, so the placement belongs to it.
    rig.model.gestures.drag = std::make_shared<input::Drag>();
    rig.model.gestures.drag->source = input::source_touch;
    rig.model.gestures.motion = input::CursorMotion{};
    rig.frame(testing::running_view(cursor_now));
    ASSERT_TRUE(rig.native.direct_requests.at(0).point.has_value());
    // The drag itself has to outlive the placement; only its submitted mark changes, from which
    // the next line reads.
    ASSERT_TRUE(rig.model.gestures.drag);
    EXPECT_EQ(rig.model.gestures.drag->submitted, 1);
    EXPECT_FALSE(rig.model.gestures.motion);

    InputRig refused;
    refused.controller.start();
    last_target(refused, 100, 120, input::source_touch);
    refused.model.gestures.motion = input::CursorMotion{};
    refused.frame(testing::running_view(cursor_now));
    EXPECT_TRUE(refused.model.gestures.motion) << "kept when the session did not place the cursor";
}

// Whether the session accepts makes no difference to the asking; only the direct mouse setting
// does.
TEST(DirectCursor, APanWithItsCameraTargetAsksForAPick) {
    struct Case {
        const char* settings;
        bool accept;
        bool asked;
    };
    const Case cases[] = {{"", true, true}, {"", false, true}, {"vorn.direct_mouse=0", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + (c.accept ? " accepted" : " refused"));
        InputRig rig(c.settings);
        rig.controller.start();
        rig.native.accept_requests = c.accept;
        // The pan's own position, 150, 110, is the point expected in the pick request; the anchor
        // holds the camera position the pan refers to.
        input::PanRequest pan;
        pan.anchor.camera_x = 10;
        pan.anchor.camera_y = 20;
        pan.x = 150;
        pan.y = 110;
        rig.model.gestures.pan_request = pan;
        input::GameView view = testing::running_view(cursor_now);
        view.camera_valid = false;  // the pan does not steer this frame
        rig.frame(view);
        // One request is recorded even with direct mouse off; it then carries no point.
        ASSERT_EQ(rig.native.pick_requests.size(), 1u);
        const std::optional<Point>& asked = rig.native.pick_requests[0].point;
        ASSERT_EQ(asked.has_value(), c.asked);
        if (asked) {
            EXPECT_TRUE(asked->x == 150 && asked->y == 110);
        }
        EXPECT_FALSE(rig.native.direct_requests.at(0).point) << "no placement during a pan";
    }
}

}  // namespace
}  // namespace vorn::shell
