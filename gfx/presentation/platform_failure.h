// Reporting platform failures of the presentation and the overlay font, and
// dropping textures.
#pragma once

#include <memory>

#include "platform/renderer.h"

namespace vorn::desktop {

// Throws std::runtime_error(message + ": " + the platform's error text).
[[noreturn]] void throw_sdl_error(const char* message);

// Destroys the texture when there is one; the handle is null afterwards.
void destroy_texture(std::unique_ptr<platform::Texture>& texture);

}  // namespace vorn::desktop
