// How a texture coordinate in 1/32 texel becomes a texel index, per axis:
// the tile's shift, its origin, clamping, mirroring and masking for a
// texture-memory tile, and wrapping for an owned texture.
#pragma once

#include <cstdint>

#include "gfx/draw_list.h"

namespace vorn::gfx {

// One axis of a tile (s or t).
struct TileAxis {
    uint32_t mode = 0;   // bit 0 mirror, bit 1 clamp
    uint32_t mask = 0;   // wrap after 2^mask texels; 0 = no wrap
    uint32_t shift = 0;  // 0 to 15
    uint32_t lo = 0;     // 10.2 limits
    uint32_t hi = 0;
};

TileAxis s_axis(const TileDescriptor& tile);
TileAxis t_axis(const TileDescriptor& tile);

// The coordinate as a signed 16-bit value, shifted right by 1 to 10 places
// or left by 16 - shift places (kept to 16 bits) for shifts 11 to 15.
int32_t shift_coordinate(int32_t c, uint32_t shift);

// The coordinate relative to the tile's origin: shifted, then lo * 8
// subtracted. Its low five bits are the filter fraction.
inline int32_t tile_coordinate(int32_t c, const TileAxis& axis) {
    return shift_coordinate(c, axis.shift) - static_cast<int32_t>(axis.lo * 8);
}

// The texel index of a coordinate relative to the origin: whole texels,
// clamped (outside copy mode) when the axis clamps or does not wrap, then
// mirrored and masked when it wraps.
int32_t texel_index(int32_t c, const TileAxis& axis, bool copy);

// An owned texture's index: whole texels of c wrapped to 0 .. extent - 1.
inline int32_t wrap_index(int32_t c, uint32_t extent) {
    const int32_t whole = c >> 5;
    const int32_t n = static_cast<int32_t>(extent);
    const int32_t r = whole % n;
    return r < 0 ? r + n : r;
}

}  // namespace vorn::gfx
