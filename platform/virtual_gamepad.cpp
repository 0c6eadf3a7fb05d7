/*
 * Adds and removes software joysticks through SDL. Callers hold an instance id, which stays with a
 * device, whereas indexes shift as devices come and go, so detaching looks the index up afresh.
 */
#include "platform/virtual_gamepad.h"

#include <SDL2/SDL.h>

#include "platform/sdl_error.h"

namespace vorn::platform {

std::optional<uint32_t> attach_virtual_gamepad() {
    // Claims as many axes and buttons as SDL's controller layout has, and no hats.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    if (index < 0) {
        take_sdl_error();
        return std::nullopt;
    }
    return static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(index));
}

bool detach_virtual_gamepad(uint32_t instance_id) {
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        // The second condition keeps the id of a real device from being detached.
        if (SDL_JoystickGetDeviceInstanceID(index) == static_cast<SDL_JoystickID>(instance_id) &&
            SDL_JoystickIsVirtual(index)) {
            return SDL_JoystickDetachVirtual(index) == 0;
        }
    }
    return false;
}

}  // namespace vorn::platform
