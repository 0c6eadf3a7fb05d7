#include "gfx/raster_bounds.h"

#include <algorithm>

namespace vorn::gfx {

namespace {

// Quarter pixels to whole pixels, rounding up; a negative value's division truncates.
int32_t ceil_pixels(int64_t quarters) { return static_cast<int32_t>((quarters + 3) / 4); }

}  // namespace

PixelBounds raster_bounds(const DrawRect& rect) {
    PixelBounds bounds;
    bounds.x0 = std::max(ceil_pixels(std::max(rect.ulx, 0)), ceil_pixels(rect.scissor[0]));
    bounds.y0 = std::max(ceil_pixels(std::max(rect.uly, 0)), ceil_pixels(rect.scissor[1]));
    bounds.x1 = std::min({static_cast<int64_t>(ceil_pixels(rect.lrx)), static_cast<int64_t>(rect.target.width),
                          static_cast<int64_t>(rect.scissor[2] / 4)});
    bounds.y1 = std::min(ceil_pixels(rect.lry), rect.scissor[3] / 4);
    return bounds;
}

ByteExtent byte_extent(const DrawRect& rect, const PixelBounds& bounds) {
    return {pixel_offset(rect.target, bounds.x0, bounds.y0), pixel_offset(rect.target, bounds.x1, bounds.y1 - 1)};
}

bool rows_write_into(const DrawRect& rect, const PixelBounds& bounds, uint64_t lo, uint64_t hi) {
    const ByteExtent extent = byte_extent(rect, bounds);
    if (extent.end <= lo || extent.first >= hi) {
        return false;
    }
    // Row y writes [row_start(y), row_start(y) + span). Both ends grow with
    // y, so the first row ending after lo is the only one to test.
    const int64_t pitch = static_cast<int64_t>(rect.target.width) * 2;
    const int64_t span = static_cast<int64_t>(bounds.x1 - bounds.x0) * 2;
    const int64_t first_row_start = static_cast<int64_t>(extent.first);
    // Smallest k >= 0 with first_row_start + k * pitch + span > lo.
    const int64_t behind = static_cast<int64_t>(lo) - span - first_row_start;
    const int64_t k = behind < 0 ? 0 : behind / pitch + 1;
    if (k >= bounds.y1 - bounds.y0) {
        return false;
    }
    return static_cast<uint64_t>(first_row_start + k * pitch) < hi;
}

}  // namespace vorn::gfx
