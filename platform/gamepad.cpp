/*
 * Looks up the device index behind an instance id, opens it as a game controller and closes it
 * with the Gamepad object.
 */
#include "platform/gamepad.h"

#include <SDL2/SDL.h>

#include <string>

#include "platform/sdl_error.h"

namespace vorn::platform {

std::unique_ptr<Gamepad> Gamepad::open(uint32_t instance_id) {
    // SDL 2 opens by device index: find the index that has this id now.
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) != static_cast<SDL_JoystickID>(instance_id)) {
            continue;
        }
        // A joystick for which SDL has no controller mapping is refused here, before anything is
        // opened.
        if (!SDL_IsGameController(index)) {
            set_error("Joystick " + std::to_string(instance_id) + " is not a gamepad");
            return nullptr;
        }
        SDL_GameController* pad = SDL_GameControllerOpen(index);
        if (pad == nullptr) {
            take_sdl_error();
            return nullptr;
        }
        return std::unique_ptr<Gamepad>(new Gamepad(pad, instance_id));
    }
    set_error("No gamepad with id " + std::to_string(instance_id));
    return nullptr;
}

// open makes no object without a handle, so pad_ is not null.
Gamepad::~Gamepad() { SDL_GameControllerClose(pad_); }

}  // namespace vorn::platform
