// Pointer events on the game's own screen elements (menu, map, back, prev,
// next). A press on an element by an otherwise idle recognizer activates it
// when its pointer is lifted over the same element, no other pointer joined
// and the screen stayed the same; the element's buttons are then held for 8
// fields. An idle mouse over an element hovers it.
#include "input/gestures/game_image.h"
#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/screen_elements.h"
#include "input/pointer_phase.h"

namespace vorn::input {

namespace {

// The element of a known screen under a point of an image width wide; the
// point is scaled by the width alone, which maps 640 x 480 onto 320 x 240.
const ScreenElement* element_at(std::string_view screen, double x, double y, double width) {
    const double sx = x * game_image_width / width;
    const double sy = y * game_image_width / width;
    for (const ScreenElements& row : screen_elements()) {
        if (row.screen != screen) {
            continue;
        }
        for (uint64_t k = 0; k < row.count; ++k) {
            const ScreenElement& e = row.elements[k];
            if (e.x0 <= sx && sx < e.x1 && e.y0 <= sy && sy < e.y1) {
                return &e;
            }
        }
    }
    return nullptr;
}

}  // namespace

bool GestureRecognizer::element_pointer(const std::string& pointer, int32_t phase, double x, double y,
                                        const GameView& view, bool is_touch) {
    if (!enabled) {
        return false;
    }
    const ElementHit hit = track_element(pointer, phase, x, y, view, is_touch);
    if (hit.activated) {
        press_buttons(hit.buttons, view.fields);
    }
    return hit.handled;
}

// Nothing else holds the pointers or the controller; queued actions may wait.
bool GestureRecognizer::idle_for_elements() const {
    return contacts.empty() && !drag && !two_finger && !pan_request && !minimap && !sequence && !pending_press &&
           !panel_open && !(menu_click && (menu_click->game_menu || menu_click->pointer));
}

ElementHit GestureRecognizer::track_element(const std::string& pointer, int32_t phase, double x, double y,
                                            const GameView& view, bool is_touch) {
    const bool pressed = element_press.has_value();
    const std::optional<std::string_view> screen = classify_screen(view);
    if (phase == phase_cancel) {
        if (pressed && element_press->pointer == pointer) {
            element_press.reset();
        }
        element_hover.reset();
        return {pressed, 0, false};
    }
    if (pressed && screen != element_press->screen) {
        element_press.reset();
        element_hover.reset();
        return {true, 0, false};
    }
    if (!screen) {
        element_hover.reset();
        return {};
    }
    // A known screen has a width.
    const ScreenElement* hit = element_at(*screen, x, y, *view.width);
    if (!pressed) {
        if (!hit) {
            element_hover.reset();
            return {};
        }
        const bool idle = idle_for_elements();
        if (!is_touch && idle) {
            element_hover = std::string(hit->name);
        } else {
            element_hover.reset();
        }
        if (!idle) {
            return {};
        }
        if (phase == phase_down) {
            element_press = ElementPress{pointer, std::string(hit->name), std::string(*screen), {pointer}, false};
            last_target.reset();
            return {true, 0, false};
        }
        return {!is_touch, 0, false};
    }

    ElementPress& press = *element_press;
    if (!press.pointers.contains(pointer)) {
        if (phase == phase_down) {
            press.pointers.insert(pointer);
            press.spoiled = true;
            return {true, 0, false};
        }
        return {};
    }
    const bool own = pointer == press.pointer;
    if (own && (!hit || hit->name != press.element)) {
        press.spoiled = true;
    }
    if (phase != phase_up) {
        return {true, 0, false};
    }
    press.pointers.erase(pointer);
    const bool activated = own && !press.spoiled;
    const uint32_t buttons = activated ? hit->buttons : 0;
    if (press.pointers.empty()) {
        element_press.reset();
    }
    if (own) {
        element_hover.reset();
    }
    return {true, buttons, activated};
}

std::optional<std::string_view> GestureRecognizer::element_state(std::string_view name) const {
    if (element_press) {
        if (element_press->element == name && !element_press->spoiled) {
            return "pressed";
        }
        return std::nullopt;
    }
    if (element_hover == name) {
        return "hover";
    }
    return std::nullopt;
}

}  // namespace vorn::input
