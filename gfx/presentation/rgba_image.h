// The images that pass through the presentation: the guest's video image on
// its way in, the rendered window on its way out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vorn::desktop {

// RGBA pixels (bytes R, G, B, A), rows top to bottom, each exactly width x 4
// bytes. The pixel vector is shared, never copied: keeping an image keeps its
// pixels alive.
struct RgbaImage {
    std::shared_ptr<std::vector<uint8_t>> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

// A copy of the rendered window: exactly width x height x 4 bytes, rows top to
// bottom without padding, in ARGB8888 (bytes B, G, R, A on this machine).
struct WindowReadback {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

}  // namespace vorn::desktop
