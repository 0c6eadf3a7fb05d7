// The minimap as the game currently lays it out, read from live guest memory
// (the frame hook) or from a snapshot (the minimap view) by the same rules.
#pragma once

#include <cstdint>

#include "desktop/game/game_revision.h"

namespace vorn::desktop::game {

// The minimap rectangle on the 320 x 240 screen, the game values the minimap
// arithmetic needs (passed on unchanged), the region hash and the validity.
struct MinimapRegion {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t scale_x = 0;
    int32_t scale_y = 0;
    int32_t size_y = 0;
    int32_t shift = 0;
    int32_t size_x = 0;
    int32_t limit_x = 0;
    int32_t limit_y = 0;
    uint32_t context = 0;
    uint32_t valid = 0;

    bool operator==(const MinimapRegion&) const = default;
};

// The game screen shows play without an overlay, a modal dialog, the build
// menu or anything else that takes the map away.
template <class Memory>
bool in_game_unobstructed(const Memory& memory) {
    using namespace revision;
    return memory.u16(screen_mode) == screen_in_game && memory.u8(overlay_flag) == 0 &&
           memory.u8(pick_block_flag) == 0 && memory.u8(build_flag) == 0 &&
           memory.u8(minimap_block_flag) == 0 && memory.u16(modal_flag) == 0;
}

// The minimap region, all zero unless the minimap shows with every value in
// its range.
template <class Memory>
MinimapRegion read_minimap_region(const Memory& memory) {
    using namespace revision;
    if (!in_game_unobstructed(memory) || memory.u8(minimap_shown) == 0) {
        return {};
    }
    MinimapRegion region;
    region.x0 = memory.s16(minimap_x0);
    region.y0 = memory.s16(minimap_y0);
    region.x1 = memory.s16(minimap_x1);
    region.y1 = memory.s16(minimap_y1);
    region.scale_x = memory.s16(minimap_scale_x);
    region.scale_y = memory.s16(minimap_scale_y);
    region.size_y = memory.s16(minimap_size_y);
    region.shift = memory.u16(minimap_shift);
    region.size_x = memory.s16(minimap_size_x);
    region.limit_x = memory.s16(minimap_limit_x);
    region.limit_y = memory.s16(minimap_limit_y);
    auto in = [](int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; };
    const bool valid = region.x0 >= 0 && region.y0 >= 0 && region.x1 <= 319 && region.y1 <= 239 &&
                       region.x0 < region.x1 && region.y0 < region.y1 && in(region.scale_x, 1, 320) &&
                       in(region.scale_y, 1, 240) && in(region.size_y, 1, 512) && in(region.shift, 0, 10) &&
                       in(region.size_x, 1, 512) && in(region.limit_x, 1, 640) && in(region.limit_y, 1, 480);
    if (!valid) {
        return {};
    }
    region.context = region_hash(memory);
    region.valid = 1;
    return region;
}

}  // namespace vorn::desktop::game
