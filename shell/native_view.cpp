// The per-frame snapshot of the guest and the session that the controllers
// read: built from the last frame fetch's copies and the session's counters.
#include "desktop/session.h"
#include "shell/native.h"

namespace vorn::shell {

input::GameView Native::game_view() {
    auto& session = desktop::Session::instance();
    input::GameView view;
    view.fields = static_cast<double>(session.vi_fields.load());
    view.running = session.running.load();
    view.paused = session.paused_mirror.load();
    view.input_active = !input_closed() && !view.paused;
    view.width = image_width;
    view.height = image_height;
    view.presented = static_cast<double>(presented);

    const bool shows_image = frame_present && image_width == 320 && image_height == 240;
    const desktop::MinimapView& map = minimap_view;
    view.cursor_x = map.cursor_x;
    view.cursor_y = map.cursor_y;
    view.cursor_field = static_cast<double>(map.field);
    view.cursor_divisor = map.cursor_divisor;
    view.camera_x = map.camera_x;
    view.camera_y = map.camera_y;
    view.camera_min_x = map.camera_min_x;
    view.camera_max_x = map.camera_max_x;
    view.camera_min_y = map.camera_min_y;
    view.camera_max_y = map.camera_max_y;
    view.camera_divisor = map.camera_divisor;
    view.camera_valid = map.camera_valid && shows_image;
    view.cursor_valid = map.cursor_valid && shows_image;
    if (map.minimap.valid && shows_image && guest_ui.mode == "game") {
        view.minimap = input::UiRect{static_cast<double>(map.minimap.x0), static_cast<double>(map.minimap.y0),
                                     map.minimap.x1 + 1.0, map.minimap.y1 + 1.0,
                                     static_cast<double>(map.minimap.context)};
    }

    const desktop::GuestUiState& ui = guest_ui;
    view.ui_mode = ui.mode;
    view.ui_token = static_cast<double>(ui.token);
    view.ui_field = static_cast<double>(ui.field);
    view.ui_context = ui.context;
    // The classification keeps a pick only while the guest waits for one.
    view.pick_required = ui.cursor_pick.valid;
    if (ui.cursor_pick.valid) {
        const auto& pick = ui.cursor_pick;
        view.cursor_pick = input::CursorPick{pick.x, pick.y, static_cast<double>(pick.context),
                                             static_cast<double>(pick.buttons), static_cast<double>(pick.target_type),
                                             pick.worker_selected, pick.target_selected};
    }
    if (ui.has_bounds) {
        view.ui_bounds = input::UiRect{ui.bounds.x0, ui.bounds.y0, ui.bounds.x1, ui.bounds.y1,
                                       static_cast<double>(ui.bounds_context)};
    }
    if (ui.has_carousel && ui.carousel.has_bounds) {
        const auto& c = ui.carousel;
        view.ui_carousel =
            input::UiCarousel{static_cast<double>(c.selected), c.bounds.x0, c.bounds.y0, c.bounds.x1, c.bounds.y1, c.ready};
    }
    view.message_id = ui.message_id;
    view.guest_mode = ui.guest_mode;
    view.ui_items.reserve(ui.items.size());
    for (const auto& item : ui.items) {
        // Built in place: four controllers ask for the view every frame.
        view.ui_items.emplace_back(static_cast<double>(item.id), static_cast<double>(item.group), item.x0, item.y0,
                                   item.x1, item.y1, static_cast<double>(item.columns),
                                   static_cast<double>(item.buttons), static_cast<double>(item.context),
                                   static_cast<double>(item.label), item.selected != 0, item.horizontal != 0,
                                   item.activate != 0);
    }

    view.minimap_jumps = static_cast<double>(session.minimap_jumps.load());
    view.minimap_field = static_cast<double>(session.minimap_field.load());
    view.error = session.failure_message();
    return view;
}

}  // namespace vorn::shell
