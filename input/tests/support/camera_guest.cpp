/*
 * Adds a moving camera to the closed-loop guest as a responder that keeps its own position
 * history. Each field it computes the position for the next field, stores it in a ring, and copies
 * an older entry into the view at the guest's latency. The responder works from its own copy of
 * the settings, so later changes to the view's camera limits do not alter the motion.
 */
#include "camera_guest.h"

#include <algorithm>
#include <array>

namespace vorn::input::test_support {

namespace {

class CameraResponder {
public:
    explicit CameraResponder(const CameraSettings& settings) : settings_(settings) {
        history_.fill(Point{settings.x, settings.y});
    }

    // Plays the state of the guest's current field and reports the camera of
    // the frame its cursor report comes from.
    void operator()(ClosedLoopGuest& guest, const ControllerState& state) {
        const auto field = static_cast<size_t>(guest.field());
        Point next = history_[field % history_size];
        if (state.buttons & static_cast<int32_t>(button_z)) {
            const Point raw = raw_stick(state);
            next.x = std::clamp(next.x + settings_.gain * raw.x, settings_.min_x, settings_.max_x);
            next.y = std::clamp(next.y - settings_.gain * raw.y, settings_.min_y, settings_.max_y);
        }
        history_[(field + 1) % history_size] = next;
        if (guest.cursor_reports) {
            // The guest advances its field only after the responders run, so field + 1 is the
            // field being prepared. At field 10 with latency 2 this picks field 9, the same one
            // the cursor report uses. The comparison comes first because the unsigned subtraction
            // would wrap in the opening fields.
            const size_t reported = field + 1 > static_cast<size_t>(guest.latency) ? field + 1 - guest.latency : 0;
            guest.view.camera_x = history_[reported % history_size].x;
            guest.view.camera_y = history_[reported % history_size].y;
        }
    }

private:
    static constexpr size_t history_size = 64;
    CameraSettings settings_;
    std::array<Point, history_size> history_{};
};

}  // namespace

void add_camera(ClosedLoopGuest& guest, const CameraSettings& settings) {
    GameView& view = guest.view;
    view.camera_valid = true;
    view.camera_x = settings.x;
    view.camera_y = settings.y;
    view.camera_min_x = settings.min_x;
    view.camera_max_x = settings.max_x;
    view.camera_min_y = settings.min_y;
    view.camera_max_y = settings.max_y;
    view.camera_divisor = settings.divisor;
    view.minimap = settings.minimap;
    guest.responders.push_back(CameraResponder(settings));
}

}  // namespace vorn::input::test_support
