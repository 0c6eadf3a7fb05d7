// The records of the gesture recognizer's own state: queued actions, the
// pointers down on the image, the drag, timed presses and button sequences,
// the two-finger gesture and the steering's bookkeeping.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "input/gestures/pan_records.h"
#include "input/point.h"

namespace vorn::input {

// Sources of a command.
inline constexpr uint8_t source_script = 0;
inline constexpr uint8_t source_mouse = 1;
inline constexpr uint8_t source_touch = 2;

struct SequenceStep {
    uint32_t buttons = 0;
    double duration = 0;  // fields
};

// A command: move the game cursor to a point, then press buttons there.
// Created only by GestureRecognizer::queue_action.
struct Action {
    double x = 0;  // on the 320 x 240 image
    double y = 0;
    uint32_t buttons = 0;  // pressed on arrival; 0 only moves the cursor
    uint8_t drag = 0;  // the start of a drag: A is held on arrival
    uint8_t select = 0;  // a plain selection tap, open for a double tap
    uint8_t same_type = 0;  // a double tap made it a same-type selection
    uint8_t linked = 0;  // a second finger is down near it
    uint8_t source = 0;
    std::optional<double> started_at;  // field at which it became current
    std::optional<double> expires_at;  // end of its double-tap window
    std::optional<double> ui_context;  // the view's, when the window opened
    std::optional<double> ui_token;
    std::optional<std::vector<SequenceStep>> steps;  // played on arrival instead of buttons
};

// A pointer down on the image.
struct Contact {
    double start_x = 0;
    double start_y = 0;
    double x = 0;  // latest point
    double y = 0;
    double start_field = 0;
    uint8_t touch = 0;  // 1 finger, 0 mouse
    uint8_t off_image = 0;  // it began on a screen other than the 320 x 240 game image
    std::shared_ptr<Action> link;  // the double-tap candidate this is the second tap of
};

struct Drag {
    double x = 0;  // current end point
    double y = 0;
    uint8_t released = 0;
    uint8_t holding = 0;  // A is held: the start action has arrived
    uint8_t source = 0;
    uint8_t submitted = 0;  // the session placed the guest cursor directly during the drag
    double released_at = 0;
};

// Buttons that update returns unchanged until a field.
struct PendingPress {
    uint32_t buttons = 0;
    double until = 0;
    // Until this field no direct cursor placement is sent for the last target
    // (a mouse B press).
    std::optional<double> order_until;
};

struct StepSequence {
    std::vector<SequenceStep> steps;
    uint64_t index = 0;
    double step_end = 0;
};

struct TwoFingerGesture {
    PanAnchor anchor;
    double first_x = 0;  // start point of the finger that was down first
    double first_y = 0;
    double start_field = 0;
    bool moved = false;
    bool no_tap = false;  // suppresses the two-finger tap
};

// The cursor's velocity estimate from its samples.
struct CursorMotion {
    double field = 0;  // cursor field of the last sample
    double x = 0;
    double y = 0;
    double vx = 0;  // units per field
    double vy = 0;
};

// A stick deflection held until a field.
struct StickHold {
    double stick_x = 0;
    double stick_y = 0;
    double until = 0;
};

// The last point the pointer showed.
struct LastTarget {
    double x = 0;
    double y = 0;
    uint8_t last_target_source = 0;
    // The action queued at this point, when it came from one: dropping the
    // action drops the point, so the cursor does not chase a command that
    // will never be played.
    std::shared_ptr<Action> action;
};

// What the cursor is steered to: the current action or the drag, whose
// points it follows as they change.
class SteerTarget {
public:
    void follow(std::shared_ptr<Action> action) {
        action_ = std::move(action);
        drag_.reset();
    }
    void follow(std::shared_ptr<Drag> drag) {
        drag_ = std::move(drag);
        action_.reset();
    }
    void reset() {
        action_.reset();
        drag_.reset();
    }
    explicit operator bool() const { return action_ || drag_; }
    Point point() const {
        if (action_) {
            return {action_->x, action_->y};
        }
        return drag_ ? Point{drag_->x, drag_->y} : Point{};
    }
    const std::shared_ptr<Action>& action() const { return action_; }
    const std::shared_ptr<Drag>& drag() const { return drag_; }

private:
    std::shared_ptr<Action> action_;
    std::shared_ptr<Drag> drag_;
};

}  // namespace vorn::input
