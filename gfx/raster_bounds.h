// The pixels a rectangle covers on its target (corners, scissor and target
// width together), and the bytes of the image those pixels occupy. Used by
// the rasterizer, the band split and the interpreter's check that texture
// data was not drawn earlier in the same list.
#pragma once

#include <cstdint>

#include "gfx/draw_list.h"

namespace vorn::gfx {

// The pixels x0 <= x < x1, y0 <= y < y1.
struct PixelBounds {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const PixelBounds&) const = default;
};

PixelBounds raster_bounds(const DrawRect& rect);

// Byte offset of pixel (x, y) of a target.
inline uint64_t pixel_offset(const ColorTarget& target, int64_t x, int64_t y) {
    return target.address + static_cast<uint64_t>((y * target.width + x) * 2);
}

// The bytes from the first covered pixel up to the end of the last one, for
// non-empty bounds; every byte the rectangle writes lies inside.
struct ByteExtent {
    uint64_t first = 0;
    uint64_t end = 0;
};
ByteExtent byte_extent(const DrawRect& rect, const PixelBounds& bounds);

// Whether a row of the (non-empty) bounds writes a byte of [lo, hi).
bool rows_write_into(const DrawRect& rect, const PixelBounds& bounds, uint64_t lo, uint64_t hi);

}  // namespace vorn::gfx
