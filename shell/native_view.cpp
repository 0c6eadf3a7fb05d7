// The per-frame snapshot of the guest and the session that the controllers
// read: built from the last frame fetch's copies and the session's counters.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>

#include "desktop/session.h"
#include "shell/native.h"

namespace vorn::shell {
namespace {

// Equal bytes are equal fields, -0 and 0 differing and a NaN equal to
// itself; a padding byte that differs only costs a conversion.
bool same_bytes(const std::vector<desktop::game::UiItem>& a, const std::vector<desktop::game::UiItem>& b) {
    static_assert(std::is_trivially_copyable_v<desktop::game::UiItem>);
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

input::UiItem view_item(const desktop::game::UiItem& item) {
    return {static_cast<double>(item.id),      static_cast<double>(item.group),   item.x0, item.y0, item.x1, item.y1,
            static_cast<double>(item.columns), static_cast<double>(item.buttons), static_cast<double>(item.context),
            static_cast<double>(item.label),   item.selected != 0,                item.horizontal != 0,
            item.activate != 0};
}

// The minimap only on the game's own play screen; its x1 and y1 become
// exclusive.
std::optional<input::UiRect> view_minimap(const desktop::game::MinimapRegion& minimap, bool play_screen) {
    if (!minimap.valid || !play_screen) {
        return std::nullopt;
    }
    return input::UiRect{static_cast<double>(minimap.x0), static_cast<double>(minimap.y0), minimap.x1 + 1.0,
                         minimap.y1 + 1.0, static_cast<double>(minimap.context)};
}

std::optional<input::UiRect> view_bounds(const desktop::GuestUiState& ui) {
    if (!ui.has_bounds) {
        return std::nullopt;
    }
    return input::UiRect{ui.bounds.x0, ui.bounds.y0, ui.bounds.x1, ui.bounds.y1, static_cast<double>(ui.bounds_context)};
}

std::optional<input::UiCarousel> view_carousel(const desktop::GuestUiState& ui) {
    if (!ui.has_carousel || !ui.carousel.has_bounds) {
        return std::nullopt;
    }
    const auto& c = ui.carousel;
    return input::UiCarousel{static_cast<double>(c.selected), c.bounds.x0, c.bounds.y0, c.bounds.x1, c.bounds.y1, c.ready};
}

// The classification keeps a pick only while the guest waits for one.
std::optional<input::CursorPick> view_pick(const desktop::game::CursorPickState& pick) {
    if (!pick.valid) {
        return std::nullopt;
    }
    return input::CursorPick{pick.x,
                             pick.y,
                             static_cast<double>(pick.context),
                             static_cast<double>(pick.buttons),
                             static_cast<double>(pick.target_type),
                             pick.worker_selected,
                             pick.target_selected};
}

}  // namespace

// Four controllers ask for the view every frame while the items change only
// with a frame fetch: the conversion is kept for the items it was made from.
const std::vector<input::UiItem>& Native::view_items() {
    const auto& items = guest_ui.items;
    if (!same_bytes(items, view_items_source)) {
        view_items_source = items;
        view_items_converted.clear();
        view_items_converted.reserve(items.size());
        std::ranges::transform(items, std::back_inserter(view_items_converted), view_item);
    }
    return view_items_converted;
}

// Built in one initialisation, each optional made in its place: four
// controllers ask for the view every frame.
input::GameView Native::game_view() {
    auto& session = desktop::Session::instance();
    const desktop::MinimapView& map = minimap_view;
    const desktop::GuestUiState& ui = guest_ui;
    const bool shows_image = frame_present && image_width == 320 && image_height == 240;
    const bool paused = session.paused_mirror.load();
    return input::GameView{
        .fields = static_cast<double>(session.vi_fields.load()),
        .ui_field = static_cast<double>(ui.field),
        .cursor_field = static_cast<double>(map.field),
        .width = image_width,
        .height = image_height,
        .ui_mode = ui.mode,
        .ui_token = static_cast<double>(ui.token),
        .ui_context = ui.context,
        .running = session.running.load(),
        .paused = paused,
        .input_active = !input_closed() && !paused,
        .cursor_x = map.cursor_x,
        .cursor_y = map.cursor_y,
        .cursor_divisor = map.cursor_divisor,
        .cursor_valid = map.cursor_valid && shows_image,
        .camera_valid = map.camera_valid && shows_image,
        .camera_x = map.camera_x,
        .camera_y = map.camera_y,
        .camera_min_x = map.camera_min_x,
        .camera_max_x = map.camera_max_x,
        .camera_min_y = map.camera_min_y,
        .camera_max_y = map.camera_max_y,
        .camera_divisor = map.camera_divisor,
        .minimap = view_minimap(map.minimap, shows_image && std::string_view(ui.mode) == "game"),
        .ui_bounds = view_bounds(ui),
        .ui_carousel = view_carousel(ui),
        .ui_items = view_items(),
        .pick_required = ui.cursor_pick.valid,
        .cursor_pick = view_pick(ui.cursor_pick),
        .minimap_jumps = static_cast<double>(session.minimap_jumps.load()),
        .minimap_field = static_cast<double>(session.minimap_field.load()),
        .presented = static_cast<double>(presented),
        .message_id = static_cast<double>(ui.message_id),
        .guest_mode = static_cast<double>(ui.guest_mode),
        .error = session.failure_message(),
    };
}

}  // namespace vorn::shell
