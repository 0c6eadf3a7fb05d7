/*
 * Turns a failed platform call into an exception carrying the platform's error text, and frees
 * textures early.
 */
#include "gfx/presentation/platform_failure.h"

#include <stdexcept>
#include <string>

namespace vorn::desktop {

void throw_sdl_error(const char* message) {
    throw std::runtime_error(std::string(message) + ": " + platform::last_error());
}

void destroy_texture(std::unique_ptr<platform::Texture>& texture) { texture.reset(); }

}  // namespace vorn::desktop
