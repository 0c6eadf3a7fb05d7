/*
 * Turns texture coordinates into texel indices by a tile's rules for one axis. The order matters:
 * shift_coordinate() comes first, tile_coordinate() then subtracts the origin, and texel_index()
 * clamps before it mirrors and masks.
 */
#include "gfx/texture_coordinates.h"

#include <algorithm>

namespace vorn::gfx {

TileAxis s_axis(const TileDescriptor& tile) { return {tile.cms, tile.masks, tile.shifts, tile.uls, tile.lrs}; }

TileAxis t_axis(const TileDescriptor& tile) { return {tile.cmt, tile.maskt, tile.shiftt, tile.ult, tile.lrt}; }

int32_t shift_coordinate(int32_t c, uint32_t shift) {
    const int32_t value = static_cast<int16_t>(c);
    if (shift == 0) {
        return value;
    }
    if (shift <= 10) {
        return value >> shift;
    }
    return static_cast<int16_t>(static_cast<uint32_t>(value) << (16 - shift));
}

int32_t texel_index(int32_t c, const TileAxis& axis, bool copy) {
    int32_t i;
    if (!copy && ((axis.mode & 2) != 0 || axis.mask == 0)) {
        // Limits are inclusive quarter texels: lo 0 and hi 124 give 992, texel 31.
        const int32_t limit = (static_cast<int32_t>(axis.hi) - static_cast<int32_t>(axis.lo)) / 4 * 32;
        i = std::min(std::max(c, 0), limit) >> 5;
    } else {
        i = c >> 5;
    }
    if (axis.mask != 0) {
        // Odd repeats run backwards: with mask 2, index 5 becomes ~5 & 3 = 2.
        if ((axis.mode & 1) != 0 && ((i >> std::min(axis.mask, 10u)) & 1) != 0) {
            i = ~i;
        }
        i &= ((1 << axis.mask) - 1) & 0x3FF;
    }
    return i;
}

}  // namespace vorn::gfx
