// Platform events turned into named shell actions. Every action goes to the
// touch controller first and to the input controller only when the touch
// controller declines it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "platform/app.h"
#include "platform/events.h"

namespace vorn::app {

// One event; success for quit and terminate, continue otherwise. Exceptions
// propagate (the caller reports them).
platform::AppResult handle_event(AppState& state, const platform::Event& event);

// A button-like action: released is the opposite of pressed.
void dispatch_action(AppState& state, const std::string& action, bool pressed, std::optional<int32_t> gamepad,
                     std::optional<double> value);

// One direction of a stick or trigger: a press when it crosses 0.5 upwards, a
// release when it returns to exactly 0, an analog update otherwise.
void dispatch_axis_action(AppState& state, int32_t slot, const std::string& action, double value);

}  // namespace vorn::app
