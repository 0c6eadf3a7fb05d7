// Pointer input on the guest image (mouse, fingers, scripted pointers) turned
// into commands the game can only receive through its N64 controller: move
// the game cursor to a point and press a button there, hold A along a drag,
// press B where two fingers tapped. Every command is played over the
// following VI fields by steering the game's own cursor with the stick while
// watching where the game view reports it.
//
// Points are on the guest image (320 x 240 for the game screen, origin top
// left, y down); time is the view's field count. Phases: 0 down, 1 move,
// 2 up, 3 cancel. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/controller_state.h"
#include "input/game_view.h"
#include "input/gestures/element_records.h"
#include "input/gestures/gesture_records.h"
#include "input/gestures/menu_records.h"
#include "input/gestures/pan_records.h"
#include "input/gestures/steering_law.h"
#include "input/point.h"

namespace vorn::input {

struct GestureRecognizer {
    static constexpr size_t max_actions = 8;

    std::deque<std::shared_ptr<Action>> actions;  // oldest first
    std::map<std::string, std::shared_ptr<Contact>> contacts;  // pointers down, by key
    // The last problem shown to the user; the recognizer never clears it.
    std::string notice;
    // False while the on-screen controller is active: pointer events are
    // declined and update resets.
    bool enabled = true;
    SteerTarget steer_target;
    std::shared_ptr<Action> current;  // the action being played
    // The controller panel was opened by a long press whose pointer is still down.
    bool panel_press_held = false;
    bool panel_open = false;  // closed only by reset
    std::optional<LastTarget> last_target;  // followed by the cursor when nothing else is steered
    std::shared_ptr<Drag> drag;
    std::optional<PendingPress> pending_press;
    double cooldown_until = 0;  // update stays idle before this field
    double settled_field = 0;
    bool settled = false;
    std::optional<TwoFingerGesture> two_finger;
    std::optional<StickHold> nudge;
    double rest_until = 0;
    std::optional<double> moved_at;  // field of the last non-zero steering stick
    std::optional<PanRequest> pan_request;  // a camera pan by pointer (named apart from the pan operation)
    std::optional<PanHold> pan_hold;
    std::shared_ptr<UiState> menu_click;
    MenuBoundsCache menu_bounds;  // the game screen's menu bounds; reset invalidates them
    std::optional<Point> menu_hover;
    std::optional<CursorMotion> motion;
    std::optional<MinimapPress> minimap;
    MinimapJump minimap_jump;
    std::optional<ElementPress> element_press;
    std::optional<std::string> element_hover;
    std::shared_ptr<Action> double_tap_candidate;  // the last single tap, open for a second tap
    std::optional<StepSequence> sequence;
    // Menu timing that reset leaves alone.
    ScreenTracker screen_tracker;
    TwoPlayerRefusal two_player;

    // Pointer events on the image; view may be null (scripted input).
    bool touch(const std::string& pointer, int32_t phase, double x, double y, double now, bool touch,
               const GameView* view);
    // Queues a command at a point of the 320 x 240 image; at most 8 wait.
    bool queue_action(double x, double y, uint32_t buttons, bool drag, bool select, uint8_t source);
    bool set_last_target(double x, double y, uint8_t source);
    // The minimap first, then the guest's screens.
    bool handle_pointer(const std::string& pointer, int32_t phase, double x, double y, const GameView& view,
                        bool order, bool touch);
    // The game's own screen elements; called before anything else.
    bool element_pointer(const std::string& pointer, int32_t phase, double x, double y, const GameView& view,
                         bool touch);
    // A camera pan by pointer.
    void pan(int32_t phase, double x, double y);
    // Player 1's controller state for this frame.
    ControllerState update(const GameView& view, bool blocked);
    // Back to idle, except for the notice, enabled, panel_press_held and the
    // menu timing.
    void reset();
    // Holds buttons for 8 fields.
    void press_buttons(uint32_t buttons, double now);
    void play_sequence(std::vector<SequenceStep> steps, double now);
    MinimapJump take_minimap_jump(const GameView& view);
    MenuHighlight menu_highlight(const GameView& view);
    // "pressed" or "hover" for a screen element the HUD marks.
    std::optional<std::string_view> element_state(std::string_view name) const;

    // The stages of handle_pointer.
    bool minimap_pointer(const std::string& pointer, int32_t phase, double x, double y, const GameView& view,
                         bool order, bool touch);
    bool screen_pointer(const std::string& pointer, int32_t phase, double x, double y, const GameView& view,
                        bool order, bool touch);
    // The menu automation's frame: when it has a value, that is player 1's state.
    std::optional<ControllerState> advance_menu(const GameView& view);
    // The game screen's own menu buttons: pointer events that screen_pointer
    // hands on, and the frame's queued presses (any value, 0 included, is
    // player 1's state while the click lasts).
    bool menu_pointer(const std::string& pointer, int32_t phase, double x, double y, const GameView& view,
                      bool order, bool touch, bool from_screen);
    std::optional<uint32_t> menu_commands(const GameView& view);
    ControllerState steer_pan(PanAnchor& anchor, double x, double y, const GameView& view);
    ElementHit track_element(const std::string& pointer, int32_t phase, double x, double y, const GameView& view,
                             bool touch);

    // Double taps: a single tap opens an 18-field window in which a second
    // tap near it turns it into a same-type selection.
    void arm_double_tap(const std::shared_ptr<Action>& action, double now, const GameView* view);
    void link_double_tap(Contact& contact, double now, const GameView* view);
    void unlink_contact(Contact& contact);
    bool finish_double_tap(Contact& contact, double x, double y, const GameView* view);
    // Drops an action from the queue, current and the double-tap candidate.
    void remove_action(const std::shared_ptr<Action>& action);

    // Steering: the stick that moves the cursor towards a point.
    Stick steer_cursor(const GameView& view, double tx, double ty, double cap, double base_lead, double lead_per_age);
    bool action_still_valid(const std::shared_ptr<Action>& action, const GameView& view);
    bool action_ready(const std::shared_ptr<Action>& action, double now, const GameView& view);

private:
    bool touch_down(const std::string& pointer, double x, double y, double now, bool touch, const GameView* view);
    bool touch_down_off_image(const std::string& pointer, double x, double y, double now, bool touch,
                              const GameView& view);
    void start_two_finger(const std::string& pointer, double now);
    void release_contact(Contact& contact, double x, double y, double now, const GameView* view);
    void drop_target_of_ended_gesture();
    void follow_minimap_press(const std::string& pointer, int32_t phase, double x, double y, const GameView& view,
                              bool order, bool touch);
    void record_minimap_jump(double x, double y, const GameView& view);
    bool idle_for_elements() const;

    ControllerState advance_sequence(const GameView& view);
    void drop_for_other_ui();
    void leave_for_other_screen(double now);
    // Opens the panel for contacts held 30 fields or more; true when any is.
    bool open_panel_for_long_presses(double now);
    ControllerState steer_pans(const GameView& view);
    ControllerState steer_actions(const GameView& view);
    ControllerState arrive(const GameView& view, Point target, uint32_t held);
    bool pick_allows_press(Action& action, const GameView& view) const;
    ControllerState complete(double now, uint32_t held);
    void finish_drag(double now);

    // The menu automation's rules. Any of them may reset the recognizer, which
    // drops menu_click: callers hold their own pointer to the click.
    void decide_release(UiState& click, double x, double y, const GameView& view);
    // The two-player menu shows in a fresh view.
    ControllerState refuse_two_player(double now);
    // A fresh view shows another screen than the tracker's: it is tracked from now.
    void track_screen(const GameView& view);
    // The menu bounds cache follows the game, and the game cursor stops
    // following a pointer over the menu (inline in menu_bounds.h: every
    // frame without a menu does this).
    void follow_menu_bounds(const GameView& view);
    ControllerState advance_click(UiState& click, const GameView& view);
    ControllerState advance_game_point(UiState& click, const GameView& view);
    ControllerState navigate(UiState& click, const GameView& view);
    ControllerState cancel_click(const char* why);
    bool press_menu(const std::string& pointer, int32_t phase, double x, double y, const GameView& view,
                    bool order, bool touch, bool in_bounds);
    void spoil_menu_click(UiState& click);
    bool hand_over_menu_press(const UiState& click, const std::string& pointer, int32_t phase, double x, double y,
                              const GameView& view, bool touch);
};

}  // namespace vorn::input
