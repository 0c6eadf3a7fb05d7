// Pointer events on the image: taps, drags, two-finger taps, a third finger,
// contacts that began off the game image, and pointers that leave it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "input/gestures/game_image.h"
#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/short_text.h"
#include "input/pointer_phase.h"

namespace vorn::input {

namespace {

constexpr size_t max_contacts = 2;
// Squared distances a contact may move from its start and still be a tap:
// 3 units, or 10 for the second tap of a double tap.
constexpr double tap_limit2 = 9;
constexpr double linked_tap_limit2 = 100;
// Both fingers of a two-finger tap are up within this many fields.
constexpr double two_finger_tap_fields = 36;

std::shared_ptr<Contact> new_contact(double x, double y, double now, bool is_touch, bool off_image) {
    auto contact = std::make_shared<Contact>();
    contact->start_x = contact->x = x;
    contact->start_y = contact->y = y;
    contact->start_field = now;
    contact->touch = is_touch ? 1 : 0;
    contact->off_image = off_image ? 1 : 0;
    return contact;
}

bool shows_game_image(const GameView* view) {
    return view == nullptr || !view->width ||
           (*view->width == game_image_width && view->height == game_image_height);
}

}  // namespace

bool GestureRecognizer::touch(const std::string& pointer, int32_t phase, double x, double y, double now,
                              bool is_touch, const GameView* view) {
    if (!enabled) {
        return false;
    }
    if (phase == phase_cancel) {
        reset();
        return true;
    }
    const bool on_game_image = shows_game_image(view);
    if (phase == phase_down) {
        return on_game_image ? touch_down(pointer, x, y, now, is_touch, view)
                             : touch_down_off_image(pointer, x, y, now, is_touch, *view);
    }
    if (phase != phase_move && phase != phase_up) {
        return false;
    }
    // A scan comparing whole keys: at most a few fingers are down, and equal
    // lengths are checked before any characters, unlike the map's ordering.
    const auto found = std::find_if(contacts.begin(), contacts.end(),
                                    [&](const auto& entry) { return same_text(entry.first, pointer); });
    if (found == contacts.end()) {
        // The cursor follows a hovering mouse.
        if (phase == phase_move && !is_touch && !drag && on_game_image && inside_game_image(x, y)) {
            last_target = LastTarget{x, y, source_mouse};
        }
        return false;
    }
    // Nothing below changes the map before the release takes the contact
    // out, and the reset that leaves the image returns at once.
    Contact* contact = found->second.get();
    if (contact->off_image) {
        if (phase == phase_up) {
            contacts.erase(found);
            if (!panel_open) {
                notice = "Map gestures need the one-player screen; long-press for controller commands";
            }
            drop_target_of_ended_gesture();
        }
        return true;
    }
    if (!inside_game_image(x, y)) {
        reset();
        return true;
    }
    contact->x = x;
    contact->y = y;
    const double dx = x - contact->start_x;
    const double dy = y - contact->start_y;
    const double limit2 = contact->link ? linked_tap_limit2 : tap_limit2;
    const bool beyond = dx * dx + dy * dy > limit2;
    if (two_finger) {
        two_finger->moved = two_finger->moved || beyond;
    } else if (beyond && !panel_open) {
        if (contact->link) {
            unlink_contact(*contact);
        }
        if (!drag) {
            drag = std::make_shared<Drag>();
            drag->source = contact->touch + 1;
            queue_action(contact->start_x, contact->start_y, button_a, true, false, contact->touch + 1);
            last_target.reset();
        }
        drag->x = x;
        drag->y = y;
    }
    if (phase == phase_up) {
        const std::shared_ptr<Contact> released = std::move(found->second);
        contacts.erase(found);
        release_contact(*released, x, y, now, view);
        drop_target_of_ended_gesture();
    }
    return true;
}

// A point that a down showed and no action took over belongs to the gesture
// of the fingers down; once the last is up, nothing is left to follow (a
// double tap dropped on a changed screen, a refused tap, a two-finger gesture
// that tapped nothing, a down repeated without its up).
void GestureRecognizer::drop_target_of_ended_gesture() {
    if (contacts.empty() && last_target && !last_target->action) {
        last_target.reset();
    }
}

bool GestureRecognizer::touch_down(const std::string& pointer, double x, double y, double now, bool is_touch,
                                   const GameView* view) {
    if (!inside_game_image(x, y)) {
        return false;
    }
    const uint8_t source = is_touch ? source_touch : source_mouse;
    last_target = LastTarget{x, y, source};
    if (contacts.contains(pointer)) {
        return true;
    }
    if (contacts.size() >= max_contacts) {
        reset();
        notice = "Use at most two fingers";
        return true;
    }
    const std::shared_ptr<Contact> contact = new_contact(x, y, now, is_touch, false);
    contacts.emplace(pointer, contact);
    if (contacts.size() == 1) {
        link_double_tap(*contact, now, view);
    } else {
        start_two_finger(pointer, now);
    }
    return true;
}

bool GestureRecognizer::touch_down_off_image(const std::string& pointer, double x, double y, double now,
                                             bool is_touch, const GameView& view) {
    const bool inside = std::isfinite(x) && std::isfinite(y) && x >= 0 && y >= 0 && x < *view.width &&
                        view.height && y < *view.height;
    if (!inside) {
        return false;
    }
    if (contacts.empty()) {
        contacts.emplace(pointer, new_contact(x, y, now, is_touch, true));
    }
    return true;
}

// The second finger went down: whatever one finger was doing is dropped and a
// two-finger gesture starts, or goes on when one of two fingers came back.
void GestureRecognizer::start_two_finger(const std::string& pointer, double now) {
    const std::optional<TwoFingerGesture> previous = std::move(two_finger);
    const bool dragging = drag != nullptr;
    actions.clear();
    current.reset();
    drag.reset();
    steer_target.reset();
    last_target.reset();
    nudge.reset();
    settled = false;
    pending_press.reset();
    pan_hold.reset();
    double_tap_candidate.reset();

    TwoFingerGesture gesture;
    double sum_x = 0;
    double sum_y = 0;
    for (const auto& [key, contact] : contacts) {
        sum_x += contact->x;
        sum_y += contact->y;
        if (key != pointer) {
            gesture.first_x = contact->start_x;
            gesture.first_y = contact->start_y;
        }
    }
    gesture.anchor.start_x = sum_x / static_cast<double>(contacts.size());
    gesture.anchor.start_y = sum_y / static_cast<double>(contacts.size());
    gesture.start_field = previous ? previous->start_field : now;
    gesture.moved = (previous && previous->moved) || dragging;
    gesture.no_tap = previous && previous->no_tap;
    two_finger = gesture;
}

void GestureRecognizer::release_contact(Contact& contact, double x, double y, double now,
                                        const GameView* view) {
    if (two_finger) {
        pan_hold.reset();
        if (!contacts.empty()) {
            return;
        }
        const TwoFingerGesture gesture = *two_finger;
        two_finger.reset();
        // A two-finger tap presses B where the first finger went down.
        if (!gesture.moved && !gesture.no_tap && now - gesture.start_field < two_finger_tap_fields) {
            queue_action(gesture.first_x, gesture.first_y, button_b, false, false, source_touch);
        }
        return;
    }
    if (panel_open) {
        return;
    }
    if (drag) {
        drag->released = 1;
        drag->released_at = now;
        return;
    }
    if (finish_double_tap(contact, x, y, view)) {
        return;
    }
    // A tap presses A at the release point.
    if (queue_action(x, y, button_a, false, true, contact.touch + 1)) {
        arm_double_tap(actions.back(), now, view);
    }
}

}  // namespace vorn::input
