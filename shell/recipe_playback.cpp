// The input recipe played inside the frame update, in three passes: key
// steps press and release named actions on the keyboard device before any
// player is merged; one-shot steps (pointers, hovers, clicks and swipes on
// guest screens, pans, queued points) play once in player 1's pass; hold
// steps hold buttons and stick positions over a window of fields in their
// player's pass. A step's playback flags live in the step, so each one-shot
// step plays once per run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "input/game_view_json.h"
#include "input/gestures/gesture_recognizer.h"
#include "input/n64_buttons.h"
#include "input/pointer_phase.h"
#include "shell/input_frame.h"
#include "shell/json_values.h"
#include "shell/number_text.h"
#include "shell/telemetry_text.h"

namespace vorn::shell {

namespace {

// In fields. A key step without a duration that is pressed at field 100 is released by the first
// frame at or after field 106.
constexpr double default_key_fields = 6;
// One id for hovers, swipes and clicks, so that the down, move and up of one gesture reach the
// recognizer as the same pointer.
const std::string recipe_pointer = "recipe";

bool is_one_shot(const ScriptStep& step) {
    return step.pointer || step.hover || step.ui_click || step.ui_swipe || step.pan || step.point;
}

// Whatever is neither a key nor a one-shot step counts as a hold, even a step that names no button
// and no stick position.
bool is_hold(const ScriptStep& step) { return !step.key && !is_one_shot(step); }

// A step without when_ui matches any mode; a step with one does not match a view that has no mode.
bool ui_mode_matches(const ScriptStep& step, const input::GameView& view) {
    return !step.when_ui || view.ui_mode == step.when_ui;
}

// Key steps test the mode alone; the interface one-shot steps also need the token, when they name
// one.
bool ui_condition(const ScriptStep& step, const input::GameView& view) {
    return ui_mode_matches(step, view) && (!step.when_token || view.ui_token == step.when_token);
}

// A recipe's button mask as a whole number; out-of-range and not-a-number
// values cannot become undefined conversions.
int32_t whole_buttons(std::optional<double> buttons) {
    // Not-a-number has to leave here, because std::clamp would hand it on unchanged to the cast.
    if (!buttons || std::isnan(*buttons)) return 0;
    // The fraction is dropped towards zero, then the limits apply: 3.9 gives 3, -3.9 gives -3 and
    // 1e12 gives 2147483647. A double holds both limits exactly, so the cast below fits.
    const double limited = std::clamp(std::trunc(*buttons), double{std::numeric_limits<int32_t>::min()},
                                      double{std::numeric_limits<int32_t>::max()});
    return static_cast<int32_t>(limited);
}

// Any text other than these three, "move" included, gives the move phase.
int32_t phase_of(const std::string& text) {
    if (text == "down") return input::phase_down;
    if (text == "up") return input::phase_up;
    if (text == "cancel") return input::phase_cancel;
    return input::phase_move;
}

// Numbers go through double, so the ids 1 and 1.0 name the same pointer. Ids of other JSON types
// use their compact text.
std::string pointer_id(const nlohmann::json& id) {
    if (id.is_string()) return id.get<std::string>();
    if (id.is_number()) return number_text(id.get<double>());
    return compact_json(id);
}

// An absent value becomes JSON null, so its key still appears in the line.
nlohmann::json optional_json(const std::optional<double>& value) {
    return value ? json_number(*value) : nlohmann::json();
}

// The keys that the interface lines of the recipe share.
void put_interface(nlohmann::json& line, const input::GameView& view) {
    // An absent mode leaves its key out, unlike the token and the source field, which are then
    // written as null.
    if (view.ui_mode) line["mode"] = *view.ui_mode;
    line["token"] = optional_json(view.ui_token);
    line["source_field"] = optional_json(view.ui_field);
    const nlohmann::json view_json = game_view_to_json(view);
    line["carousel"] = view_json.value("ui_carousel", nlohmann::json());
}

}  // namespace

void InputController::play_key_steps(const Frame& frame) {
    for (ScriptStep& step : steps) {
        if (!step.key) continue;
        // The step's field is the earliest moment, not the exact one: a step whose mode does not
        // match yet stays unstarted and is tried again at the next frame.
        if (frame.now >= step.field && !step.started && ui_mode_matches(step, frame.view)) {
            devices.apply(*step.key, input::DeviceEvent{.pressed = true}, frame.now, &frame.view);
            step.started = true;
            // Counted from the actual press. A step for field 100 whose mode first matches at
            // field 130 is released at 136 by default, not at 106.
            step.release_field = frame.now + step.duration.value_or(default_key_fields);
        }
        // The mode is not tested again, so a key pressed in one mode is still released after the
        // mode changes. The field is empty until the press, which keeps a release from coming
        // first; a duration of 0 presses and releases within this one call.
        if (step.release_field && frame.now >= *step.release_field && !step.released) {
            devices.apply(*step.key, input::DeviceEvent{.released = true}, frame.now, &frame.view);
            step.released = true;
        }
    }
}

// Due steps play in list order, several in one frame if need be. A step whose condition fails does
// not hold up those behind it, so a later step can overtake it.
void InputController::play_one_shot_steps(const Frame& frame) {
    input::GestureRecognizer& gestures = model->gestures;
    const input::GameView& view = frame.view;
    for (ScriptStep& step : steps) {
        if (step.key || !is_one_shot(step) || step.started || frame.now < step.field) continue;
        // Pans and queued points play at their field whatever when_ui and when_token say.
        const bool needs_ui = step.pointer || step.hover || step.ui_swipe || step.ui_click;
        if (needs_ui && !ui_condition(step, view)) continue;

        // One branch runs per step, so a step that sets both hover and ui_click only hovers and is
        // then marked as played.
        if (step.pointer) {
            play_pointer_step(frame, step);
        } else if (step.hover) {
            const auto [x, y] = *step.hover;
            // The interface is offered the move first; only a move it does not take goes on to
            // touch().
            const bool hud = gestures.handle_pointer(recipe_pointer, input::phase_move, x, y, view, false, false);
            if (!hud) gestures.touch(recipe_pointer, input::phase_move, x, y, frame.now, false, nullptr);
            if (debug_input()) {
                nlohmann::json line = {{"field", json_number(frame.now)}, {"x", json_number(x)},
                                       {"y", json_number(y)},         {"hud", hud},
                                       {"source_field", optional_json(view.ui_field)}};
                if (view.ui_mode) line["mode"] = *view.ui_mode;
                log_line("hover", line);
            }
        } else if (step.ui_swipe) {
            const auto [x0, y0, x1, y1] = *step.ui_swipe;
            // The whole swipe happens within this frame, as a touch: down at the start, one move
            // straight to the end, and up there. No points in between are sent.
            gestures.handle_pointer(recipe_pointer, input::phase_down, x0, y0, view, false, true);
            gestures.handle_pointer(recipe_pointer, input::phase_move, x1, y1, view, false, true);
            gestures.handle_pointer(recipe_pointer, input::phase_up, x1, y1, view, false, true);
            if (debug_input()) {
                nlohmann::json line = {{"request_field", json_number(step.field)},
                                       {"field", json_number(frame.now)},
                                       {"from", {json_number(x0), json_number(y0)}},
                                       {"to", {json_number(x1), json_number(y1)}},
                                       {"queued", gestures.menu_click != nullptr}};
                put_interface(line, view);
                log_line("ui_swipe", line);
            }
        } else if (step.ui_click) {
            const auto [x, y] = *step.ui_click;
            // Press and release fall in the same frame at the same point, so the interface cannot
            // change between them.
            gestures.handle_pointer(recipe_pointer, input::phase_down, x, y, view, step.right, false);
            gestures.handle_pointer(recipe_pointer, input::phase_up, x, y, view, step.right, false);
            if (debug_input()) {
                // Items are read with at(), which throws when the key is missing, while missing
                // bounds are written as null.
                const nlohmann::json view_json = game_view_to_json(view);
                nlohmann::json line = {{"request_field", json_number(step.field)},
                                       {"field", json_number(frame.now)},
                                       {"x", json_number(x)},
                                       {"y", json_number(y)},
                                       {"queued", gestures.menu_click != nullptr},
                                       {"items", view_json.at("ui_items")},
                                       {"bounds", view_json.value("ui_bounds", nlohmann::json())}};
                if (step.right) line["right"] = true;
                put_interface(line, view);
                // A click that walks to an item is navigating towards it.
                if (gestures.menu_click && gestures.menu_click->navigating) {
                    const input::MenuTarget& target = gestures.menu_click->target;
                    line["target"] = {{"id", json_number(target.id)},
                                      {"group", json_number(target.group)},
                                      {"context", optional_json(target.context)},
                                      {"tab", optional_json(target.tab)}};
                }
                log_line("ui_click", line);
            }
        } else if (step.pan) {
            gestures.pan(phase_of(step.pan->phase), step.pan->x, step.pan->y);
            if (native->debug_logging()) {
                log_line("pan", {{"field", json_number(frame.now)},
                                 {"phase", step.pan->phase},
                                 {"camera_x", json_number(view.camera_x)},
                                 {"camera_y", json_number(view.camera_y)},
                                 {"camera_valid", view.camera_valid}});
            }
        } else {
            // is_one_shot() let the step in and the other kinds are ruled out above, so the point
            // is set here.
            const auto [x, y] = *step.point;
            // The cast to unsigned keeps the bits of a negative mask: -1 becomes 0xFFFFFFFF.
            gestures.queue_action(x, y, static_cast<uint32_t>(whole_buttons(step.buttons)), false, step.auto_select,
                                  input::source_script);
        }
        // Set whether or not the recognizer took the input; a step that had no effect is not tried
        // again.
        step.started = true;
    }
}

void InputController::play_pointer_step(const Frame& frame, ScriptStep& step) {
    input::GestureRecognizer& gestures = model->gestures;
    // The array holds the id, the phase, x and y in this order. A phase that is not a string makes
    // get() throw.
    const auto& pointer = *step.pointer;
    const std::string id = pointer_id(pointer[0]);
    const int32_t phase = phase_of(pointer[1].get<std::string>());
    const double x = number_value(pointer[2]);
    const double y = number_value(pointer[3]);
    const bool handled = gestures.handle_pointer(id, phase, x, y, frame.view, step.right, step.touch);
    if (!handled) {
        // An unhandled right press queues one B action on its down phase. Its move and up phases
        // do nothing, so a full right click does not queue B two more times.
        if (!step.right) {
            gestures.touch(id, phase, x, y, frame.now, step.touch, &frame.view);
        } else if (phase == input::phase_down) {
            gestures.queue_action(x, y, input::button_b, false, false,
                                  step.touch ? input::source_touch : input::source_mouse);
        }
    }
    if (native->debug_logging()) {
        const input::GameView& view = frame.view;
        // The id, phase and position are logged as the recipe wrote them, not as converted above:
        // the id 1 appears as a number.
        log_line("pointer", {{"field", json_number(frame.now)},
                             {"id", pointer[0]},
                             {"phase", pointer[1]},
                             {"x", pointer[2]},
                             {"y", pointer[3]},
                             {"ui", gestures.menu_click != nullptr},
                             {"drag", gestures.drag != nullptr},
                             {"two", gestures.two_finger.has_value()},
                             {"camera_x", json_number(view.camera_x)},
                             {"camera_y", json_number(view.camera_y)},
                             {"ui_context", optional_json(view.ui_context)}});
    }
}

// Works from the clock alone and sets no flag in the step, so a hold is applied anew in each frame
// of its window.
void InputController::play_hold_steps(const Frame& frame, int32_t player, PlayerFrame& merge,
                                      input::ControllerState& state) {
    for (const ScriptStep& step : steps) {
        if (!is_hold(step) || step.player != player) continue;
        // The end is exclusive: field 100 with duration 10 covers 100 up to but not including 110.
        // Without a duration the window is empty and the step never acts.
        if (frame.now < step.field || frame.now >= step.field + step.duration.value_or(0)) continue;
        // Buttons add to those already held, while a stick axis is replaced: the last matching
        // step in the list wins, and an axis that no step names keeps its value.
        state.buttons |= whole_buttons(step.buttons);
        if (step.x) state.stick_x = *step.x;
        if (step.y) state.stick_y = *step.y;
        merge.recipe_active = true;
    }
}

}  // namespace vorn::shell
