// Double taps: a single tap on the game screen opens an 18-field window in
// which a second tap near it turns it into a same-type selection (B at the
// second tap's release point).
#include "input/gestures/game_image.h"
#include "input/gestures/gesture_recognizer.h"

namespace vorn::input {

namespace {

constexpr double double_tap_window_fields = 18;
// The second tap goes down within 12 units of the first.
constexpr double double_tap_reach2 = 144;

// The view still shows the interface the action's window was opened on.
bool same_interface(const Action& action, const GameView& view) {
    return action.ui_context && action.ui_context == view.ui_context && action.ui_token == view.ui_token;
}

}  // namespace

void GestureRecognizer::arm_double_tap(const std::shared_ptr<Action>& action, double now, const GameView* view) {
    if (view == nullptr || !fresh_game_context(*view)) {
        return;
    }
    action->expires_at = now + double_tap_window_fields;
    action->ui_context = view->ui_context;
    action->ui_token = view->ui_token;
    double_tap_candidate = action;
}

void GestureRecognizer::link_double_tap(Contact& contact, double now, const GameView* view) {
    const std::shared_ptr<Action>& candidate = double_tap_candidate;
    if (!candidate || !(now < candidate->expires_at.value_or(0)) || view == nullptr ||
        !fresh_game_context(*view) || !same_interface(*candidate, *view)) {
        return;
    }
    const double dx = contact.start_x - candidate->x;
    const double dy = contact.start_y - candidate->y;
    if (dx * dx + dy * dy > double_tap_reach2) {
        return;
    }
    contact.link = candidate;
    contact.link->linked = 1;
    double_tap_candidate.reset();
}

void GestureRecognizer::unlink_contact(Contact& contact) {
    if (contact.link) {
        remove_action(contact.link);
    }
    contact.link.reset();
}

bool GestureRecognizer::finish_double_tap(Contact& contact, double x, double y, const GameView* view) {
    const std::shared_ptr<Action> action = std::move(contact.link);
    contact.link.reset();
    if (!action) {
        return false;
    }
    if (view != nullptr && fresh_game_context(*view) && same_interface(*action, *view)) {
        action->buttons = button_b;
        action->select = 0;
        action->same_type = 1;
        action->linked = 0;
        action->expires_at.reset();
        action->x = x;
        action->y = y;
        settled = false;
    } else {
        remove_action(action);
    }
    return true;
}

}  // namespace vorn::input
