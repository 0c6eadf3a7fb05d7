// Gamepads that exist only in software, for tests: attached, they are
// reported and opened like real ones.
#pragma once

#include <cstdint>
#include <optional>

namespace vorn::platform {

// Attaches a standard gamepad (needs the gamepad part of the platform
// started) and returns its joystick instance id; nothing with the error text
// set on failure.
std::optional<uint32_t> attach_virtual_gamepad();
// Detaches the virtual gamepad with that id; false when there is none.
bool detach_virtual_gamepad(uint32_t instance_id);

}  // namespace vorn::platform
