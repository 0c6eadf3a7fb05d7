#include "input/device_inputs.h"

#include <algorithm>
#include <cmath>

#include "input/button_names.h"
#include "input/report_age.h"

namespace vorn::input {

namespace {

// A button pressed for a single frame still reads as pressed this many fields.
constexpr double hold_fields = 6;
// The token of the menu screen on which the keyboard's START confirms.
constexpr double confirm_menu_token = 264;

bool interface_fresh(const GameView& view, double now) { return report_fresh(now, view.ui_field, -1000); }

// The mask a press of a table name records: the row's, except that back
// opens the in-game menu on the game screen and the keyboard's start confirms
// on the menu that has no START binding.
int32_t chosen_mask(const ButtonName& row, int32_t device, double now, const GameView* view) {
    const auto mask = static_cast<int32_t>(row.buttons);
    if (view == nullptr || !interface_fresh(*view, now)) {
        return mask;
    }
    if ((row.name == "escape_back" || row.name == "android_back") && view->mode_is("game")) {
        return button_start;
    }
    if (row.name == "start" && device == -1 && view->mode_is("menu") && view->ui_token == confirm_menu_token) {
        return button_a;
    }
    return mask;
}

}  // namespace

double DeviceState::value(std::string_view name) const {
    const auto found = values.find(name);
    return found == values.end() ? 0.0 : found->second;
}

void DeviceInputs::apply(std::string_view name, const DeviceEvent& event, double now, const GameView* view) {
    const int32_t device = event.device.value_or(-1);
    if (device < -1 || device > 1) {
        return;
    }
    if (name == "disconnected") {
        devices_.erase(device);
        return;
    }
    DeviceState& state = devices_[device];
    if (event.released) {
        if (const auto found = state.values.find(name); found != state.values.end()) {
            state.values.erase(found);
        }
    } else if (event.value) {
        state.values.insert_or_assign(std::string(name), std::fabs(*event.value));
    } else if (event.pressed) {
        state.values.insert_or_assign(std::string(name), 1.0);
    }
    const ButtonName* row = find_button_name(name);
    if (row != nullptr && event.pressed) {
        state.masks.insert_or_assign(std::string(name), chosen_mask(*row, device, now, view));
        state.hold_until.insert_or_assign(std::string(name), now + hold_fields);
    }
}

ControllerState DeviceInputs::controller_state(int32_t player, double now) const {
    ControllerState result;
    for (const auto& [device, state] : devices_) {
        const bool drives = device == -1 ? player == 1 : device + 1 == player;
        if (!drives) {
            continue;
        }
        for (const ButtonName& row : button_names()) {
            const auto hold = state.hold_until.find(row.name);
            const bool pressed = state.value(row.name) > 0.5 || (hold != state.hold_until.end() && hold->second > now);
            if (!pressed) {
                continue;
            }
            const auto mask = state.masks.find(row.name);
            result.buttons |= mask != state.masks.end() ? mask->second : static_cast<int32_t>(row.buttons);
        }
        result.stick_x += state.value("right") - state.value("left");
        result.stick_y += state.value("up") - state.value("down");
    }
    result.stick_x = std::clamp(result.stick_x, -1.0, 1.0);
    result.stick_y = std::clamp(result.stick_y, -1.0, 1.0);
    return result;
}

void DeviceInputs::clear() { devices_.clear(); }

}  // namespace vorn::input
