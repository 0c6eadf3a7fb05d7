// Images in memory and PNG files: RGBA pixels (bytes R, G, B, A), rows top to
// bottom without padding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vorn::platform {

struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// Decodes a PNG file; no value, with an error text that names the file, when
// it cannot be read or is not a whole PNG image.
std::optional<Surface> load_png(const std::string& path);

}  // namespace vorn::platform
