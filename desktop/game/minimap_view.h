// The in-game cursor, the camera and the minimap of one frame, read from its
// big-endian RDRAM snapshot.
#pragma once

#include <cstdint>
#include <span>

#include "desktop/game/minimap_region.h"

namespace vorn::desktop {

struct MinimapView {
    bool cursor_valid = false;
    float cursor_x = 0;  // 320 x 240 space
    float cursor_y = 0;
    float cursor_divisor = 0;
    uint64_t field = 0;  // VI field of the snapshot
    bool camera_valid = false;
    float camera_x = 0;  // half of the game's world coordinates
    float camera_y = 0;
    float camera_min_x = 0;
    float camera_max_x = 0;
    float camera_min_y = 0;
    float camera_max_y = 0;
    int32_t camera_divisor = 0;  // 1 to 6
    game::MinimapRegion minimap;
};

// Every part that fails its checks stays zero; views shorter than 8 MiB give
// only the parts that lie inside them.
MinimapView read_minimap_view(std::span<const uint8_t> rdram, uint64_t field);

}  // namespace vorn::desktop
