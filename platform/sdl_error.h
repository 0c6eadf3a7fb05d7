// Inside the platform layer: records SDL's own error text as the platform
// error of this thread.
#pragma once

#include <SDL2/SDL.h>

#include "platform/error.h"

namespace vorn::platform {

inline void take_sdl_error() { set_error(SDL_GetError()); }

}  // namespace vorn::platform
