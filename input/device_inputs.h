// Named device actions (keyboard keys, gamepad buttons and axes, scripted
// presses) turned into each player's controller state. The keyboard and
// scripts are device -1 and drive player 1 together with gamepad 0; gamepad 1
// drives player 2. Other devices are ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "input/controller_state.h"
#include "input/game_view.h"

namespace vorn::input {

// What the input controller extracts from one action event.
struct DeviceEvent {
    bool pressed = false;
    bool released = false;
    std::optional<double> value;   // analog position; its sign is ignored
    std::optional<int32_t> device;  // absent for the keyboard and scripts
};

struct DeviceState {
    // Level of each action that is down: 1 for a digital press, the absolute
    // value for an axis.
    std::map<std::string, double, std::less<>> values;
    // Field until which a pressed button still counts after its release.
    std::map<std::string, double, std::less<>> hold_until;
    // The mask chosen at each button's last press.
    std::map<std::string, int32_t, std::less<>> masks;

    // The level of an action, 0 when it is not down.
    double value(std::string_view name) const;
};

class DeviceInputs {
public:
    // Applies one named action of one device at field now; view is the newest
    // snapshot, or null (then no button is substituted).
    void apply(std::string_view name, const DeviceEvent& event, double now, const GameView* view);

    // The merged state of every device that drives player 1 or 2.
    ControllerState controller_state(int32_t player, double now) const;

    // Forgets every device.
    void clear();

    const std::map<int32_t, DeviceState>& devices() const { return devices_; }

private:
    std::map<int32_t, DeviceState> devices_;
};

}  // namespace vorn::input
