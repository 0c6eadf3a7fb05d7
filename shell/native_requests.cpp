// Pointer requests to the guest: jump the view to a minimap point, put the
// guest cursor at a point, pick what lies under a point. Each is accepted
// only against a fresh view of the game screen, so a position is never
// applied to a different screen than the one the user saw.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "desktop/game/host_requests.h"
#include "desktop/session.h"
#include "platform/log.h"
#include "shell/native.h"

namespace vorn::shell {
namespace {

constexpr uint64_t request_max_age = 12;

// The guest carried the request out at most 12 fields ago.
bool executed_recently(uint64_t applied, uint64_t now) {
    // Zero means nothing was carried out. The added 1 admits a stamp one field ahead of the
    // counter: with now at 100, stamps 89 to 101 count as recent, while 88 and 102 do not.
    return applied != 0 && now + 1 >= applied && now + 1 - applied <= request_max_age;
}

// Clearing the stamp as well makes executed_recently answer false until the guest carries out a
// new request.
template <typename Request>
void withdraw(Request& request) {
    std::lock_guard lock(request.mutex);
    request.pending = false;
    request.applied_field = 0;
}

bool finite_point(const std::optional<Point>& point) {
    return point && std::isfinite(point->x) && std::isfinite(point->y);
}

}  // namespace

// The field arrives as a double and is compared as one, so NaN, negative, future and too old
// values are refused before a caller converts it to an integer. With a maximum age of 12 and the
// counter at 100, fields 88 to 100 pass.
bool Native::request_fresh(double field, uint64_t max_age) {
    auto& session = desktop::Session::instance();
    const uint64_t now = session.vi_fields.load();
    if (!std::isfinite(field) || field < 0 || field > static_cast<double>(now) ||
        static_cast<double>(now) - field > static_cast<double>(max_age)) {
        return false;
    }
    if (!frame_present || image_width != 320 || image_height != 240 || guest_ui.mode != "game") {
        return false;
    }
    return !input_closed() && session.running.load() && !session.paused_mirror.load();
}

bool Native::request_minimap_jump(double x, double y, double context, double field) {
    // The range test comes first because the context is later cast to uint32_t, which is defined
    // only for values that fit.
    if (!std::isfinite(context) || context < 0 || context > 4294967295.0 || !request_fresh(field, request_max_age)) {
        return false;
    }
    const auto& map = minimap_view.minimap;
    if (!map.valid || context != static_cast<double>(map.context) || !std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    // The last pixel counts in full: with x1 at 79, x = 79.9 is accepted and 80 is refused.
    if (x < map.x0 || x >= map.x1 + 1.0 || y < map.y0 || y >= map.y1 + 1.0) {
        return false;
    }
    // Stricter than the age limit: the point must come from the very minimap view held now, not
    // merely from a recent one.
    if (field != static_cast<double>(minimap_view.field)) {
        return false;
    }
    auto& request = desktop::game::minimap_jump_request();
    std::lock_guard lock(request.mutex);
    request.x = x;
    request.y = y;
    request.region_hash = static_cast<uint32_t>(context);
    request.field = static_cast<uint64_t>(field);
    request.pending = true;
    return true;
}

// The result does not say whether the request was queued, but whether the guest carried one out
// recently. A first call therefore queues the point and still returns false; callers repeat the
// request to see it become active.
bool Native::request_direct_cursor(const std::optional<Point>& point, double field) {
    auto& request = desktop::game::direct_cursor_request();
    if (finite_point(point) && point->x >= 0 && point->x < 320 && point->y >= 0 && point->y < 240 &&
        minimap_view.cursor_valid && request_fresh(field, request_max_age)) {
        {
            std::lock_guard lock(request.mutex);
            request.x = point->x;
            request.y = point->y;
            request.field = static_cast<uint64_t>(field);
            request.pending = true;
        }
        const bool active =
            executed_recently(request.applied_field.load(), desktop::Session::instance().vi_fields.load());
        if (active != direct_cursor_active) {
            log::debug("VORN direct cursor %s", active ? "active" : "inactive");
        }
        direct_cursor_active = active;
        return active;
    }
    // An unusable point also cancels the one still queued, so the guest does not act on an
    // outdated position.
    withdraw(request);
    if (direct_cursor_active) {
        log::debug("VORN direct cursor inactive");
        direct_cursor_active = false;
    }
    return false;
}

// Queues the point in half units, limited to the camera's range. Any refusal also forgets the last
// pick, so the same point is queued afresh next time.
bool Native::request_cursor_pick(const std::optional<Point>& point, double field) {
    auto& request = desktop::game::cursor_pick_request();
    if (!finite_point(point) || !minimap_view.camera_valid || !request_fresh(field, request_max_age)) {
        withdraw(request);
        last_pick_valid = false;
        return false;
    }
    auto doubled = [](double value, double low, double high) {
        // Camera limits come from guest memory: keep the result inside int32.
        const double rounded = std::round(2.0 * std::min(high, std::max(low, value)));
        return static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
    };
    const PickPosition pick{doubled(point->x, minimap_view.camera_min_x, minimap_view.camera_max_x),
                            doubled(point->y, minimap_view.camera_min_y, minimap_view.camera_max_y)};
    const uint64_t now = desktop::Session::instance().vi_fields.load();
    // A repeated pick that was carried out recently is not queued again. Once its stamp is too
    // old, the same point goes through the queue once more.
    if (last_pick_valid && pick == last_pick && executed_recently(request.applied_field.load(), now)) {
        return true;
    }
    last_pick = pick;
    last_pick_valid = true;
    {
        std::lock_guard lock(request.mutex);
        request.x = pick.x;
        request.y = pick.y;
        request.field = static_cast<uint64_t>(field);
        request.pending = true;
    }
    return executed_recently(request.applied_field.load(), now);
}

}  // namespace vorn::shell
