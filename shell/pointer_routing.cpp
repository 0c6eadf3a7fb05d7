// Where one pointer event goes while the on-screen controller is hidden: the
// open controller panel takes everything; otherwise the event is mapped from
// the window onto the game image and offered to the screen elements, camera
// pans, the minimap and guest menus, and the gestures, in that order. A
// pointer off the image goes on to the input controller.
#include "input/gestures/gesture_records.h"
#include "input/image_mapping.h"
#include "input/n64_buttons.h"
#include "input/pointer_phase.h"
#include "shell/command_buttons.h"
#include "shell/reference_space.h"
#include "shell/touch_controller.h"

namespace vorn::shell {

namespace {

enum class PointerMode { plain, pan, order };

PointerMode pointer_mode(const std::optional<std::string>& action, const input::GestureRecognizer& gestures) {
    if (!action) return gestures.pan_request ? PointerMode::pan : PointerMode::plain;
    if (*action == "pointer_pan") return PointerMode::pan;
    if (*action == "pointer_order") return PointerMode::order;
    return PointerMode::plain;
}

// The pointer in window pixels with the origin at the bottom left: the
// event's own pixel position when it has one, else its reference position
// scaled to the window.
input::Point window_point(const ActionEvent& event, double width, double height) {
    if (event.pixel_x && event.pixel_y) return {*event.pixel_x, *event.pixel_y - 1};
    return {*event.x * width / reference_width - 0.5, *event.y * height / reference_height - 0.5};
}

// A gesture that holds this pointer or the image in some way.
bool gesture_under_way(const input::GestureRecognizer& gestures, const std::string& pointer) {
    return gestures.contacts.count(pointer) > 0 || gestures.pan_request || gestures.menu_click || gestures.minimap;
}

}  // namespace

bool TouchController::route_pointer(const std::optional<std::string>& action, const std::string& pointer,
                                    const ActionEvent& event, bool touch, const input::GameView& view) {
    if (!event.x || !event.y) return false;
    input::GestureRecognizer& g = model->gestures;
    if (g.panel_open) return panel_release(event, view);

    const OutputSize output = native->output_size();
    const input::Viewport viewport =
        input::fit_viewport(output.width, output.height, view.width.value_or(0), view.height.value_or(0));
    const input::Point window = window_point(event, output.width, output.height);
    const int32_t phase = event_phase(event);
    const PointerMode mode = pointer_mode(action, g);

    if (mode == PointerMode::plain) {
        const input::ImagePoint p = input::window_to_image(viewport, window.x, window.y);
        if (p.valid && g.element_pointer(pointer, phase, p.x, p.y, view, touch)) return true;
    }

    input::ImagePoint p = input::window_to_image_inside(viewport, window.x, window.y);
    if (!p.valid) {
        if (touch || phase == input::phase_down) {
            g.menu_hover.reset();
        } else {
            // A mouse drag that leaves the game screen's image keeps
            // following the image's nearest edge.
            const bool in_window =
                0 <= window.x && window.x < output.width && -1 < window.y && window.y < output.height;
            if (view.ui_mode == "game" && !g.pan_request && !g.menu_click && !g.minimap &&
                (in_window || g.contacts.count(pointer) > 0)) {
                p = input::window_to_image_clamped(viewport, window.x, window.y);
            }
            if (!p.valid) g.menu_hover.reset();
        }
    }
    if (!p.valid) {
        // The cursor no longer follows a mouse that left the image.
        if (!touch && g.last_target && g.last_target->last_target_source == input::source_mouse) {
            g.last_target.reset();
        }
        if (phase == input::phase_up || gesture_under_way(g, pointer)) g.reset();
        return false;
    }

    if (mode == PointerMode::pan && view.ui_mode == "game") {
        g.pan(phase, p.x, p.y);
        return true;
    }
    if (g.handle_pointer(pointer, phase, p.x, p.y, view, mode == PointerMode::order, touch)) return true;
    if (mode == PointerMode::order) {
        // The mouse's order button taps B at the point.
        if (phase == input::phase_down) {
            g.queue_action(p.x, p.y, input::button_b, false, false, input::source_mouse);
        }
        return true;
    }
    if (mode == PointerMode::pan) {
        g.pan(phase, p.x, p.y);
        return true;
    }
    return g.touch(pointer, phase, p.x, p.y, view.fields, touch, &view);
}

bool TouchController::panel_release(const ActionEvent& event, const input::GameView& view) {
    input::GestureRecognizer& g = model->gestures;
    if (!event.released) return true;
    // The release that ends the long press which opened the panel is not a
    // choice.
    if (g.panel_press_held) {
        g.panel_press_held = false;
        g.contacts.clear();
        return true;
    }
    const std::optional<size_t> hit = command_button_at(*event.x, *event.y);
    g.reset();
    if (hit) g.press_buttons(command_buttons[*hit].buttons, view.fields);
    return true;
}

}  // namespace vorn::shell
