/*
 * Builds a JSON object from a game view, with small builders for its nested rectangles, carousel,
 * items and cursor pick. Numeric fields pass through json_number, so whole values come out as
 * integers throughout. Plain members are written in one initializer and are present in every
 * result; optional ones are added afterwards only when they hold a value, so a reader can tell an
 * absent value from zero or false.
 */
#include "input/game_view_json.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace vorn::shell {

using vorn::input::CursorPick;
using vorn::input::GameView;
using vorn::input::UiCarousel;
using vorn::input::UiItem;
using vorn::input::UiRect;

// For example 320.0 becomes 320 and 0.5 stays 0.5, while 9e15 itself is already outside the
// integer range and stays floating-point.
nlohmann::json json_number(double value) {
    // The bound lies just under 2^53, below which a double holds every whole number exactly, so
    // the cast to int64_t neither overflows nor loses digits.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9e15) {
        return static_cast<int64_t>(value);
    }
    // NaN and infinity also end here; they are held as floating-point numbers, which nlohmann/json
    // prints as null.
    return value;
}

// An empty value leaves the object untouched, including an entry already under that key; a value
// of 0 is still written.
void put_optional_number(nlohmann::json& object, std::string_view key, std::optional<double> value) {
    if (value) {
        object[key] = json_number(*value);
    }
}

// Takes the value by copy or move so that it can be moved into the object; a null leaves an
// existing entry as it was.
void put_if_not_null(nlohmann::json& object, std::string_view key, nlohmann::json value) {
    if (!value.is_null()) {
        object[key] = std::move(value);
    }
}

namespace {

nlohmann::json rect_json(const UiRect& rect) {
    // Each inner pair starts with a string, which makes nlohmann/json build an object here instead
    // of an array of arrays.
    nlohmann::json object = {{"x0", json_number(rect.x0)},
                             {"y0", json_number(rect.y0)},
                             {"x1", json_number(rect.x1)},
                             {"y1", json_number(rect.y1)}};
    put_optional_number(object, "context", rect.context);
    return object;
}

nlohmann::json carousel_json(const UiCarousel& carousel) {
    return {{"selected", json_number(carousel.selected)},
            {"x0", json_number(carousel.x0)},
            {"y0", json_number(carousel.y0)},
            {"x1", json_number(carousel.x1)},
            {"y1", json_number(carousel.y1)},
            {"ready", carousel.ready}};
}

nlohmann::json pick_json(const CursorPick& pick) {
    return {{"x", json_number(pick.x)},
            {"y", json_number(pick.y)},
            {"context", json_number(pick.context)},
            {"buttons", json_number(pick.buttons)},
            {"target_type", json_number(pick.target_type)},
            {"worker_selected", pick.worker_selected},
            {"target_selected", pick.target_selected}};
}

// The nine plain members are in every item, while the four optional ones appear only when set, so
// items in the same array can have different keys.
nlohmann::json item_json(const UiItem& item) {
    nlohmann::json object = {{"id", json_number(item.id)},
                             {"group", json_number(item.group)},
                             {"x0", json_number(item.x0)},
                             {"y0", json_number(item.y0)},
                             {"x1", json_number(item.x1)},
                             {"y1", json_number(item.y1)},
                             {"selected", item.selected},
                             {"horizontal", item.horizontal},
                             {"activate", item.activate}};
    put_optional_number(object, "columns", item.columns);
    put_optional_number(object, "buttons", item.buttons);
    put_optional_number(object, "context", item.context);
    put_optional_number(object, "label", item.label);
    return object;
}

}  // namespace

nlohmann::json game_view_to_json(const GameView& view) {
    // Starting from an explicit array keeps ui_items an empty array when the view has no items; a
    // default-constructed json would be null.
    nlohmann::json items = nlohmann::json::array();
    // Items keep the order they have in the view.
    for (const UiItem& item : view.ui_items) {
        items.push_back(item_json(item));
    }
    // Defaults are written too: a guest_mode that was never set appears as -1, and an empty error
    // as an empty string.
    nlohmann::json object = {{"fields", json_number(view.fields)},
                             {"running", view.running},
                             {"paused", view.paused},
                             {"cursor_x", json_number(view.cursor_x)},
                             {"cursor_y", json_number(view.cursor_y)},
                             {"cursor_valid", view.cursor_valid},
                             {"camera_valid", view.camera_valid},
                             {"camera_x", json_number(view.camera_x)},
                             {"camera_y", json_number(view.camera_y)},
                             {"camera_min_x", json_number(view.camera_min_x)},
                             {"camera_max_x", json_number(view.camera_max_x)},
                             {"camera_min_y", json_number(view.camera_min_y)},
                             {"camera_max_y", json_number(view.camera_max_y)},
                             {"pick_required", view.pick_required},
                             {"minimap_jumps", json_number(view.minimap_jumps)},
                             {"minimap_field", json_number(view.minimap_field)},
                             {"presented", json_number(view.presented)},
                             {"message_id", json_number(view.message_id)},
                             {"guest_mode", json_number(view.guest_mode)},
                             {"error", view.error},
                             {"ui_items", std::move(items)}};
    put_optional_number(object, "ui_field", view.ui_field);
    put_optional_number(object, "cursor_field", view.cursor_field);
    put_optional_number(object, "width", view.width);
    put_optional_number(object, "height", view.height);
    // Tests presence, not content: a mode that is set but empty is still written.
    if (view.ui_mode) {
        object["ui_mode"] = *view.ui_mode;
    }
    put_optional_number(object, "ui_token", view.ui_token);
    put_optional_number(object, "ui_context", view.ui_context);
    // The outer test asks whether a value exists, so an explicit false is written. Leaving the key
    // out matters because GameView::on_game_screen treats an absent value as true.
    if (view.input_active) {
        object["input_active"] = *view.input_active;
    }
    put_optional_number(object, "cursor_divisor", view.cursor_divisor);
    put_optional_number(object, "camera_divisor", view.camera_divisor);
    // The presence test must come before the dereference, here and in the three blocks below; the
    // nested object's own optional context is decided inside rect_json.
    if (view.minimap) {
        put_if_not_null(object, "minimap", rect_json(*view.minimap));
    }
    if (view.ui_bounds) {
        put_if_not_null(object, "ui_bounds", rect_json(*view.ui_bounds));
    }
    if (view.ui_carousel) {
        put_if_not_null(object, "ui_carousel", carousel_json(*view.ui_carousel));
    }
    if (view.cursor_pick) {
        put_if_not_null(object, "cursor_pick", pick_json(*view.cursor_pick));
    }
    return object;
}

}  // namespace vorn::shell
