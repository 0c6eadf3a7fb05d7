// Whether the current action may still be played, and whether it may be
// pressed now.
#include "input/gestures/game_image.h"
#include "input/gestures/gesture_recognizer.h"

namespace vorn::input {

bool GestureRecognizer::action_still_valid(const std::shared_ptr<Action>& action, const GameView& view) {
    if (!action->ui_context) {
        return true;
    }
    if (view.mode_is("game") && view.ui_context == action->ui_context && view.ui_token == action->ui_token) {
        return true;
    }
    remove_action(action);
    return false;
}

bool GestureRecognizer::action_ready(const std::shared_ptr<Action>& action, double now, const GameView& view) {
    if (action->ui_context &&
        !(fresh_game_context(view) && view.ui_context == action->ui_context && view.ui_token == action->ui_token)) {
        return false;
    }
    // A second tap is down on it, or its double-tap window is open.
    if (action->linked || (action->expires_at && now < *action->expires_at)) {
        return false;
    }
    if (double_tap_candidate == action) {
        double_tap_candidate.reset();
    }
    return true;
}

}  // namespace vorn::input
