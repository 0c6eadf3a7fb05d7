// Gamepads, opened by the joystick instance id their "added" event carries.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/error.h"

struct _SDL_GameController;

namespace vorn::platform {

class Gamepad {
public:
    // Null with the error text set when no gamepad has that id.
    static std::unique_ptr<Gamepad> open(uint32_t instance_id);
    ~Gamepad();
    Gamepad(const Gamepad&) = delete;
    Gamepad& operator=(const Gamepad&) = delete;

    uint32_t id() const { return id_; }

private:
    Gamepad(_SDL_GameController* pad, uint32_t id) : pad_(pad), id_(id) {}
    _SDL_GameController* pad_;
    uint32_t id_;
};

}  // namespace vorn::platform
