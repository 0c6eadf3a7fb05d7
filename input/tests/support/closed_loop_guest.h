// A stand-in for the game on the far side of the controller: each field it
// takes the recognizer's controller state and moves its cursor the way the
// game does (the stick times the octagon gate's radius, then the square-root
// speed law with the cursor divisor, stick y up = image y down; without a
// divisor by a fixed gain), and it reports the cursor in its game view with a
// chosen latency. Tests switch the view's interface fields (mode, context,
// token, size, pick) directly in `view`; extra behaviours (camera, minimap,
// menus) join through `responders`.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "input/controller_state.h"
#include "input/game_view.h"
#include "input/gestures/gesture_recognizer.h"
#include "input/point.h"

namespace vorn::input::test_support {

class ClosedLoopGuest {
public:
    // Starts at field 0 on the 320 x 240 game screen, cursor at (x, y).
    ClosedLoopGuest(double x, double y, std::optional<double> divisor = 3);

    // What the game shows this field. respond() rewrites its field, cursor
    // and interface-report members; tests own everything else.
    GameView view;

    std::optional<double> divisor;  // absent: the cursor moves by nudge_gain
    double nudge_gain = 2;          // units per field at full deflection
    int latency = 2;                // fields between the cursor and its report (at most 60)
    bool follows_stick = true;
    bool cursor_reports = true;     // false: the cursor report stops advancing
    bool ui_reports = true;         // false: ui_field stops advancing
    // When set, the game asks for a cursor pick and reports one at the
    // reported cursor plus pick_offset, naming these buttons.
    std::optional<double> pick_buttons;
    Point pick_offset;
    bool pick_target_selected = false;

    using Responder = std::function<void(ClosedLoopGuest&, const ControllerState&)>;
    std::vector<Responder> responders;

    Point cursor() const { return history_[index(field_)]; }
    double field() const { return field_; }
    // Plays one field of controller state and moves on to the next field.
    void respond(const ControllerState& state);
    // Places the cursor at once (as a direct placement does).
    void place_cursor(double x, double y);

private:
    static constexpr int history_size = 64;
    static size_t index(double field) { return static_cast<size_t>(field) % history_size; }
    void refresh();

    double field_ = 0;
    double reported_field_ = 0;
    std::array<Point, history_size> history_{};
};

// The deflection the game reads for a stick: the stick times the gate's
// radius in its direction (the inverse of the division the steering makes).
Point raw_stick(const ControllerState& state);

// One pointer event of a script, delivered at the start of its field.
struct PointerEvent {
    double field = 0;
    std::string pointer;
    int32_t phase = 0;  // 0 down, 1 move, 2 up, 3 cancel
    double x = 0;
    double y = 0;
    bool touch = false;
    bool order = false;  // the mouse's order button (back)
    bool pan = false;    // a pan-mode pointer: goes to the recognizer's pan
};

// One field of the recognizer's output, the notice it raised that field, and
// the cursor report it saw.
struct Frame {
    double field = 0;
    ControllerState state;
    std::string notice;
    Point cursor;
    double cursor_field = 0;
};

// Runs fields from the guest's current field up to (not including) end:
// each field the hook runs first, then the field's pointer events reach the
// recognizer as the touch controller routes them (pan-mode pointers to pan;
// others to the screen elements, then the minimap and screens, then the
// gestures), then update's state is recorded and played. The recognizer's
// notice is taken each field, as the HUD does.
using FieldHook = std::function<void(double field, ClosedLoopGuest&, GestureRecognizer&)>;
std::vector<Frame> run_script(GestureRecognizer& recognizer, ClosedLoopGuest& guest,
                              const std::vector<PointerEvent>& events, double end, const FieldHook& hook = {});

// Consecutive fields with the same buttons and whether the stick moved.
struct FieldRun {
    double first = 0;
    double count = 0;
    int32_t buttons = 0;
    bool steering = false;
};
std::vector<FieldRun> runs(const std::vector<Frame>& frames);

// The frames at fields [first, first + count).
std::vector<Frame> between(const std::vector<Frame>& frames, double first, double count);

// Fields at which a notice was raised, with its text.
std::vector<std::pair<double, std::string>> notices(const std::vector<Frame>& frames);

// A tap: down and up at one point in one field.
std::vector<PointerEvent> tap(double field, const std::string& pointer, double x, double y, bool touch);

}  // namespace vorn::input::test_support
