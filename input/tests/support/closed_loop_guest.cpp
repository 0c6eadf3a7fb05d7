#include "closed_loop_guest.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorn::input::test_support {

namespace {

// The N64 stick's octagonal gate, from the game's description of it: each
// edge lies at this distance from the centre and at this angle against the
// axis it starts on.
constexpr double gate_edge_distance = 80.72390099648783;
constexpr double gate_edge_angle = 1.39414574;
// The smallest deflection that moves the cursor.
constexpr double stick_threshold = 1.5;

// The gate's corners on the x axis and on the diagonal, where an edge from
// the axis corner at the edge angle meets the next one.
struct GateCorners {
    double axis;
    double diagonal;  // each coordinate of the diagonal corner
};
const GateCorners& gate_corners() {
    static const GateCorners corners = [] {
        const double axis = gate_edge_distance / std::sin(gate_edge_angle);
        // Law of sines in the triangle centre, axis corner, diagonal corner.
        const double diagonal = axis * std::sin(gate_edge_angle) / std::sin(std::numbers::pi * 3 / 4 - gate_edge_angle);
        return GateCorners{axis, diagonal / std::numbers::sqrt2};
    }();
    return corners;
}

// The gate's radius in the stick's direction: where the ray meets the edge
// between the axis corner and the diagonal corner of its octant (folded into
// the first octant: the larger component along the axis).
double gate_radius(double sx, double sy) {
    const GateCorners& g = gate_corners();
    const double along = std::max(std::fabs(sx), std::fabs(sy));
    const double across = std::min(std::fabs(sx), std::fabs(sy));
    const double edge_x = g.diagonal - g.axis;
    const double edge_y = g.diagonal;
    return g.axis * edge_y * std::sqrt(sx * sx + sy * sy) / (along * edge_y - across * edge_x);
}

// Units per field for a raw deflection on one axis.
double speed(double raw, double divisor) {
    const double excess = std::max(0.0, std::fabs(raw) - stick_threshold);
    return std::copysign(excess * excess / (2 * divisor), raw);
}

}  // namespace

Point raw_stick(const ControllerState& state) {
    if (state.stick_x == 0 && state.stick_y == 0) {
        return {};
    }
    const double radius = gate_radius(state.stick_x, state.stick_y);
    return {state.stick_x * radius, state.stick_y * radius};
}

ClosedLoopGuest::ClosedLoopGuest(double x, double y, std::optional<double> cursor_divisor)
    : divisor(cursor_divisor) {
    history_.fill(Point{x, y});
    view.running = true;
    view.input_active = true;
    view.ui_mode = "game";
    view.ui_token = 3;
    view.width = 320;
    view.height = 240;
    view.cursor_valid = true;
    view.camera_valid = true;
    view.message_id = -1;
    refresh();
}

void ClosedLoopGuest::respond(const ControllerState& state) {
    Point next = cursor();
    if (follows_stick && (state.stick_x != 0 || state.stick_y != 0)) {
        if (divisor && *divisor > 0) {
            const double radius = gate_radius(state.stick_x, state.stick_y);
            next.x += speed(state.stick_x * radius, *divisor);
            next.y -= speed(state.stick_y * radius, *divisor);
        } else {
            next.x += state.stick_x * nudge_gain;
            next.y -= state.stick_y * nudge_gain;
        }
        next.x = std::clamp(next.x, 0.0, 319.0);
        next.y = std::clamp(next.y, 0.0, 239.0);
    }
    for (const Responder& responder : responders) {
        responder(*this, state);
    }
    field_ += 1;
    history_[index(field_)] = next;
    refresh();
}

void ClosedLoopGuest::place_cursor(double x, double y) {
    history_[index(field_)] = Point{x, y};
    refresh();
}

void ClosedLoopGuest::refresh() {
    view.fields = field_;
    if (cursor_reports) {
        reported_field_ = std::max(0.0, field_ - latency);
        const Point reported = history_[index(reported_field_)];
        view.cursor_x = reported.x;
        view.cursor_y = reported.y;
        view.cursor_field = reported_field_;
    }
    view.cursor_divisor = divisor;
    if (ui_reports) {
        view.ui_field = field_;
    }
    view.pick_required = pick_buttons.has_value();
    if (pick_buttons) {
        view.cursor_pick = CursorPick{view.cursor_x + pick_offset.x, view.cursor_y + pick_offset.y,
                                      view.ui_context.value_or(0), *pick_buttons, 1, false, pick_target_selected};
    } else {
        view.cursor_pick.reset();
    }
}

std::vector<Frame> run_script(GestureRecognizer& recognizer, ClosedLoopGuest& guest,
                              const std::vector<PointerEvent>& events, double end, const FieldHook& hook) {
    std::vector<Frame> frames;
    size_t next = 0;
    while (next < events.size() && events[next].field < guest.field()) {
        ++next;
    }
    while (guest.field() < end) {
        const double now = guest.field();
        if (hook) {
            hook(now, guest, recognizer);
        }
        for (; next < events.size() && events[next].field <= now; ++next) {
            const PointerEvent& e = events[next];
            const GameView& view = guest.view;
            if (e.pan) {
                recognizer.pan(e.phase, e.x, e.y);
            } else if (!recognizer.element_pointer(e.pointer, e.phase, e.x, e.y, view, e.touch) &&
                       !recognizer.handle_pointer(e.pointer, e.phase, e.x, e.y, view, e.order, e.touch)) {
                recognizer.touch(e.pointer, e.phase, e.x, e.y, now, e.touch, &view);
            }
        }
        const ControllerState state = recognizer.update(guest.view, false);
        frames.push_back({now, state, std::move(recognizer.notice), Point{guest.view.cursor_x, guest.view.cursor_y},
                          guest.view.cursor_field.value_or(0)});
        recognizer.notice.clear();
        guest.respond(state);
    }
    return frames;
}

std::vector<FieldRun> runs(const std::vector<Frame>& frames) {
    std::vector<FieldRun> result;
    for (const Frame& frame : frames) {
        const bool steering = frame.state.stick_x != 0 || frame.state.stick_y != 0;
        if (!result.empty() && result.back().buttons == frame.state.buttons && result.back().steering == steering &&
            result.back().first + result.back().count == frame.field) {
            result.back().count += 1;
        } else {
            result.push_back({frame.field, 1, frame.state.buttons, steering});
        }
    }
    return result;
}

std::vector<Frame> between(const std::vector<Frame>& frames, double first, double count) {
    std::vector<Frame> result;
    for (const Frame& frame : frames) {
        if (frame.field >= first && frame.field < first + count) {
            result.push_back(frame);
        }
    }
    return result;
}

std::vector<std::pair<double, std::string>> notices(const std::vector<Frame>& frames) {
    std::vector<std::pair<double, std::string>> result;
    for (const Frame& frame : frames) {
        if (!frame.notice.empty()) {
            result.emplace_back(frame.field, frame.notice);
        }
    }
    return result;
}

std::vector<PointerEvent> tap(double field, const std::string& pointer, double x, double y, bool touch) {
    return {{field, pointer, 0, x, y, touch}, {field, pointer, 2, x, y, touch}};
}

}  // namespace vorn::input::test_support
