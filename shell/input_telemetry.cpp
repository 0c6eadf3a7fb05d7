// The frame update's telemetry lines: when a menu click ends, what the guest
// interface has selected, whether an accepted minimap jump was applied, each
// player's controller state when it changes, and the periodic statistics.
// Each line's JSON is built only when the line is due.
#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "input/game_view_json.h"
#include "input/gestures/gesture_recognizer.h"
#include "input/gestures/steering_facts.h"
#include "shell/input_frame.h"
#include "shell/number_text.h"
#include "shell/setting_table.h"
#include "shell/telemetry_text.h"

namespace vorn::shell {

namespace {

// The view keys that a pad line copies when the view's JSON form has them.
constexpr std::array pad_view_keys = {"cursor_x",   "cursor_y",    "cursor_field",  "camera_x",  "camera_y",
                                      "camera_valid", "ui_mode",   "ui_token",      "ui_field",  "ui_context",
                                      "cursor_pick", "pick_required", "message_id", "ui_items",  "ui_carousel",
                                      "ui_bounds"};

// The statistics keys that the compact form keeps.
constexpr std::array compact_statistics_keys = {
    "fields",         "tasks",          "samples",          "host_seconds",        "script_seconds",
    "running",        "paused",         "input_active",     "ui_mode",             "guest_mode",
    "width",          "height",         "presented",        "render_driver",       "software_ms",
    "software_service_ms", "raster_helpers", "rumble_starts", "capture_snapshot_ms", "capture_interpret_ms",
    "audio_nonzero_frames", "audio_played_frames", "audio_underruns", "audio_dropped_frames",
    "audio_buffer_ms", "audio_buffering", "audio_source_hz", "audio_backend", "audio_dma_ms",
    "audio_target_ms", "audio_device_xruns", "audio_device_buffer_frames", "audio_wait_callbacks", "error"};
// The array's size is deduced from its list, so adding or dropping a key stops the build until
// this count is changed with it.
static_assert(compact_statistics_keys.size() == 34);

// An absent value becomes JSON null, so its key still appears in the line.
nlohmann::json optional_json(const std::optional<double>& value) {
    return value ? json_number(*value) : nlohmann::json();
}

// A key that `from` lacks is left out rather than written as null; with no match at all the result
// is an empty object.
nlohmann::json copy_keys(const nlohmann::json& from, const auto& keys) {
    nlohmann::json to = nlohmann::json::object();
    for (const char* key : keys) {
        if (const auto found = from.find(key); found != from.end()) to[key] = *found;
    }
    return to;
}

// Remembers the selected items in the order the view lists them. shows() walks the view in the
// same order, so a mere reordering of the selected items counts as a change.
SelectionParts selection_parts(const input::GameView& view) {
    SelectionParts parts{view.ui_mode, view.ui_token, {}, std::nullopt};
    for (const input::UiItem& item : view.ui_items) {
        if (item.selected) parts.selected.emplace_back(item.group, item.id);
    }
    if (view.ui_carousel) parts.carousel = view.ui_carousel->selected;
    return parts;
}

// Compares without copying: the view's parts are those remembered. Numbers
// compare by value, and equal values print alike (-0 prints as 0).
bool shows(const SelectionParts& parts, const input::GameView& view) {
    if (view.ui_mode != parts.mode || view.ui_token != parts.token) return false;
    // With a carousel in the view, the remembered value must exist and be equal, since an empty
    // optional never equals a number; without one, the remembered value must be empty too.
    if (view.ui_carousel ? parts.carousel != view.ui_carousel->selected : parts.carousel.has_value()) return false;
    // Walks the remembered pairs in step with the view's selected items. An extra or different
    // item fails inside the loop, a missing one at the end: with 1:4 and 2:7 remembered and only
    // 1:4 selected now, `next` still points at 2:7 and the result is false.
    auto next = parts.selected.begin();
    for (const input::UiItem& item : view.ui_items) {
        if (!item.selected) continue;
        if (next == parts.selected.end() || next->first != item.group || next->second != item.id) return false;
        ++next;
    }
    return next == parts.selected.end();
}

// "<mode>/<token>/<group>:<id>,.../<carousel>", "nil" for a part the view lacks.
std::string selection_text(const SelectionParts& parts) {
    // With no mode, token, selection or carousel the text is "nil/nil//nil": an empty selection
    // leaves its part empty instead of writing "nil".
    std::string text = parts.mode ? *parts.mode : "nil";
    text += '/';
    text += parts.token ? number_text(*parts.token) : "nil";
    text += '/';
    for (size_t i = 0; i < parts.selected.size(); ++i) {
        if (i > 0) text += ',';
        text += number_text(parts.selected[i].first);
        text += ':';
        text += number_text(parts.selected[i].second);
    }
    text += '/';
    text += parts.carousel ? number_text(*parts.carousel) : "nil";
    return text;
}

}  // namespace

void InputController::log_line(const std::string& event, const nlohmann::json& object) {
    native->log_debug(telemetry_line(event, object));
}

// Writes up to two lines, each on a change against state kept from earlier calls. The frame update
// calls this before it updates the gestures, so the menu click seen here is as the previous frame
// left it.
void InputController::log_interface_lines(const Frame& frame) {
    const input::GameView& view = frame.view;
    const input::GestureRecognizer& gestures = model->gestures;
    const bool active = input::menu_click_active(gestures, frame.now);
    // True only on the call where an active menu click is first found to have ended; a click that
    // stays inactive writes nothing more.
    if (ui_automation_active && !active) {
        log_line("ui_end", {{"field", json_number(frame.now)},
                            {"ui_field", optional_json(view.ui_field)},
                            {"notice", gestures.notice},
                            {"cleared", gestures.menu_click == nullptr}});
    }
    // Stored before the early returns below; otherwise an unchanged selection would leave the old
    // value in place and "ui_end" would be repeated or missed.
    ui_automation_active = active;

    // The usual frame ends here, with no text or JSON built.
    if (selection_parts_ && shows(*selection_parts_, view)) return;
    selection_parts_ = selection_parts(view);
    std::string text = selection_text(*selection_parts_);
    // Parts can differ and still print alike, for example a missing mode and a mode named "nil";
    // the text decides whether a line is due.
    if (last_ui_line == text) return;
    last_ui_line = std::move(text);
    nlohmann::json selected = nlohmann::json::array();
    for (const input::UiItem& item : view.ui_items) {
        if (item.selected) selected.push_back(number_text(item.group) + ":" + number_text(item.id));
    }
    nlohmann::json line = {{"field", json_number(frame.now)},
                           {"selected", std::move(selected)},
                           {"ui_field", optional_json(view.ui_field)},
                           {"token", optional_json(view.ui_token)},
                           {"carousel", view.ui_carousel ? json_number(view.ui_carousel->selected) : nlohmann::json()}};
    // The mode key is left out when the view has no mode, while a missing token or carousel above
    // is written as null.
    if (view.ui_mode) line["mode"] = *view.ui_mode;
    log_line("ui_sel", line);
}

void InputController::log_minimap_result(const Frame& frame) {
    const input::GameView& view = frame.view;
    // Waits until the view counts more jumps than the probe remembered and its cursor reading is
    // newer than the jump. With a remembered count of 3, a count of 4 and the jump at field 900, a
    // cursor field of 900 still waits and 901 writes the line. A missing cursor field counts as 0.
    if (!minimap_probe || view.minimap_jumps <= minimap_probe->jump_count ||
        view.cursor_field.value_or(0) <= view.minimap_field) {
        return;
    }
    log_line("minimap_result", {{"field", json_number(frame.now)},
                                {"applied_field", json_number(view.minimap_field)},
                                {"requested", json_number(minimap_probe->requested_field)},
                                {"cursor_x", json_number(view.cursor_x)},
                                {"cursor_y", json_number(view.cursor_y)},
                                {"camera_x", json_number(view.camera_x)},
                                {"camera_y", json_number(view.camera_y)},
                                {"jumps", json_number(view.minimap_jumps)}});
    // Dropping the probe keeps the later frames, which would pass the same test, from writing the
    // line again.
    minimap_probe.reset();
}

// Gets the state after merging, clamping and blocking, just before the frame update passes it to
// set_controller. When input becomes blocked the state turns neutral, so the release is logged as
// a change like any other.
void InputController::log_pad(const Frame& frame, int32_t player, const PlayerFrame& merge,
                              const input::ControllerState& state) {
    const auto last = last_pad.find(player);
    // Only the controller state is compared, so a change of source or view alone writes no line. A
    // player's first state is always written, because the map has no entry for it yet.
    if (last != last_pad.end() && last->second == state) return;
    last_pad[player] = state;
    nlohmann::json line = copy_keys(game_view_to_json(frame.view), pad_view_keys);
    line["stage"] = "submitted";
    line["player"] = player;
    line["source"] = {{"controller", merge.device_active},
                      {"touch", merge.pad_active},
                      {"gesture", merge.gesture_used},
                      {"recipe", merge.recipe_active},
                      {"direct", merge.direct}};
    line["field"] = json_number(frame.now);
    line["buttons"] = static_cast<uint32_t>(state.buttons);
    line["x"] = json_number(state.stick_x);
    line["y"] = json_number(state.stick_y);
    log_line("pad", line);
}

void InputController::log_statistics() {
    nlohmann::json object = native->statistics();
    // Has to come before the compact filter, which keeps this key with the others on its list.
    object["script_seconds"] = clock;
    if (read_on_off(*settings, Setting::compact_telemetry)) object = copy_keys(object, compact_statistics_keys);
    // Merged after the filter, so the audio statistics stay whole even in the compact form, and
    // they replace values already present under the same key.
    const nlohmann::json audio = native->audio_statistics();
    for (const auto& [key, value] : audio.items()) object[key] = value;
    native->log_debug(telemetry_line("", object));
}

}  // namespace vorn::shell
