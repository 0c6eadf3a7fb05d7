/*
 * Builds a MinimapView from one RDRAM snapshot in up to three stages: the minimap region, then the
 * cursor, then the camera. The minimap is read only from a complete snapshot, while the other two
 * need just enough bytes to hold their words. Each stage fills its fields after its checks pass,
 * so a failed one leaves the defaults in place.
 */
#include "desktop/game/minimap_view.h"

#include <cmath>

#include "desktop/game/snapshot_reader.h"

namespace vorn::desktop {

namespace {

using game::SnapshotReader;
namespace revision = game::revision;

// A view must be longer than these to hold the cursor and the camera words.
constexpr size_t cursor_words_end = 0xAFDFB;
constexpr size_t camera_words_end = 0xD13DB;
constexpr int32_t camera_limit = 32768;

// False when the cursor words are not consistent; the camera is then not read.
bool read_cursor(const SnapshotReader& snapshot, MinimapView& view) {
    const float cx = snapshot.f32(revision::cursor_float_x);
    const float cy = snapshot.f32(revision::cursor_float_y);
    // The float position must agree with the game's integer copy to within 1 on both axes, and the
    // isfinite tests keep NaN from slipping through the comparisons.
    if (!std::isfinite(cx) || !std::isfinite(cy) || cx < 0 || cx > 639 || cy < 0 || cy > 479 ||
        std::fabs(cx - snapshot.s16(revision::cursor_copy_x)) > 1 ||
        std::fabs(cy - snapshot.s16(revision::cursor_copy_y)) > 1) {
        return false;
    }
    view.cursor_valid = true;
    view.cursor_x = cx * 0.5f;
    view.cursor_y = cy * 0.5f;
    const float divisor = snapshot.f32(revision::cursor_divisor);
    // An unusable divisor leaves the field at 0 while the cursor itself stays valid.
    if (std::isfinite(divisor) && divisor > 0) {
        view.cursor_divisor = divisor;
    }
    return true;
}

void read_camera(const SnapshotReader& snapshot, MinimapView& view) {
    if (snapshot.size() <= camera_words_end || snapshot.u16(revision::screen_mode) != revision::screen_in_game ||
        snapshot.u8(revision::overlay_flag) != 0) {
        return;
    }
    const int32_t min_x = snapshot.s32(revision::camera_min_x);
    const int32_t min_y = snapshot.s32(revision::camera_min_y);
    const int32_t max_x = snapshot.s32(revision::camera_max_x);
    const int32_t max_y = snapshot.s32(revision::camera_max_y);
    const int32_t x = snapshot.s32(revision::camera_x);
    const int32_t y = snapshot.s32(revision::camera_y);
    if (min_x < -camera_limit || min_y < -camera_limit || max_x > camera_limit || max_y > camera_limit ||
        min_x >= max_x || min_y >= max_y || x < min_x || x > max_x || y < min_y || y > max_y) {
        return;
    }
    // Maps the zoom word linearly onto 1 to 6: -120 gives 6, 120 gives 3 and 280 gives 1. Values
    // outside that span are rejected.
    const float zoom = 6 - (snapshot.f32(revision::camera_zoom) + 120) / 80;
    if (!std::isfinite(zoom) || zoom < 1 || zoom > 6) {
        return;
    }
    view.camera_valid = true;
    view.camera_x = static_cast<float>(x) * 0.5f;
    view.camera_y = static_cast<float>(y) * 0.5f;
    view.camera_min_x = static_cast<float>(min_x) * 0.5f;
    view.camera_max_x = static_cast<float>(max_x) * 0.5f;
    view.camera_min_y = static_cast<float>(min_y) * 0.5f;
    view.camera_max_y = static_cast<float>(max_y) * 0.5f;
    // Truncates rather than rounds, so 3.7 becomes 3.
    view.camera_divisor = static_cast<int32_t>(zoom);
}

}  // namespace

MinimapView read_minimap_view(std::span<const uint8_t> rdram, uint64_t field) {
    MinimapView view;
    view.field = field;
    const SnapshotReader snapshot(rdram);
    if (snapshot.complete()) {
        view.minimap = game::read_minimap_region(snapshot);
    }
    // A valid minimap already implies a complete snapshot, so the length matters only without one.
    if (!view.minimap.valid && snapshot.size() <= cursor_words_end) {
        return view;
    }
    if (read_cursor(snapshot, view)) {
        read_camera(snapshot, view);
    }
    return view;
}

}  // namespace vorn::desktop
