// The per-frame snapshot of the game and the session that every input
// component reads instead of the session itself. Its `fields` count (VI
// fields, 60 per second) is the clock of all input timing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::input {

// A rectangle on the guest image. For the minimap x1 and y1 are exclusive.
struct UiRect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    std::optional<double> context;

    bool operator==(const UiRect&) const = default;
};

struct UiCarousel {
    double selected = 0;  // index of the selected entry
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    bool ready = false;

    bool operator==(const UiCarousel&) const = default;
};

// One entry of the game's menu or carousel, in guest image pixels, y down.
struct UiItem {
    double id = 0;
    double group = 0;
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    std::optional<double> columns;
    std::optional<double> buttons;
    std::optional<double> context;
    std::optional<double> label;
    bool selected = false;
    bool horizontal = false;
    bool activate = false;

    bool operator==(const UiItem&) const = default;
};

// What a cursor pick would act on.
struct CursorPick {
    double x = 0;
    double y = 0;
    double context = 0;
    double buttons = 0;
    double target_type = 0;
    bool worker_selected = false;
    bool target_selected = false;

    bool operator==(const CursorPick&) const = default;
};

struct GameView {
    double fields = 0;
    std::optional<double> ui_field;
    std::optional<double> cursor_field;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<std::string> ui_mode;
    std::optional<double> ui_token;
    std::optional<double> ui_context;
    bool running = false;
    bool paused = false;
    std::optional<bool> input_active;
    double cursor_x = 0;  // 320 x 240 image, y down
    double cursor_y = 0;
    std::optional<double> cursor_divisor;
    bool cursor_valid = false;
    bool camera_valid = false;
    double camera_x = 0;
    double camera_y = 0;
    double camera_min_x = 0;
    double camera_max_x = 0;
    double camera_min_y = 0;
    double camera_max_y = 0;
    std::optional<double> camera_divisor;
    std::optional<UiRect> minimap;
    std::optional<UiRect> ui_bounds;
    std::optional<UiCarousel> ui_carousel;
    std::vector<UiItem> ui_items;
    bool pick_required = false;
    std::optional<CursorPick> cursor_pick;
    double minimap_jumps = 0;
    double minimap_field = 0;
    double presented = 0;
    double message_id = 0;
    double guest_mode = -1;
    std::string error;

    // The interface mode is the given one. Compared as a view: equal lengths
    // first, then a compare of known length, which each frame does often.
    bool mode_is(std::string_view mode) const { return ui_mode && std::string_view(*ui_mode) == mode; }
    // The game shows an interface of its own: a mode other than "game".
    bool shows_other_ui() const { return ui_mode && !mode_is("game"); }
    // The game runs unpaused with input active and shows its 320 x 240 play
    // screen with a minimap and a fresh cursor report.
    bool on_game_screen() const;

    bool operator==(const GameView&) const = default;
};

}  // namespace vorn::input
