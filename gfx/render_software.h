// Software rendering of a whole draw list: a copy of its memory image with
// every rectangle drawn, split into bands that the calling thread and a
// raster pool's helpers draw at once when the list is large enough; and the
// export of a drawn 16-bit colour image as 8-bit RGBA.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gfx/draw_list.h"
#include "gfx/raster_pool.h"

namespace vorn::gfx {

// Renders the list. `pool` may be null and `service` empty; the service
// callback runs only on the calling thread, about once per millisecond while
// it waits for helpers. Throws the failure of the lowest failing rectangle
// (a set-up failure before a pixel failure, then the lowest band), or what
// the service callback throws; nothing of a failed render is returned.
RenderOutput render_software(const DrawList& list, const std::function<void()>& service, RasterPool* pool);
// The same, drawing into `target` (a buffer with any earlier contents, reused
// when it has the image's size): only the bytes between the list's first and
// last covered pixel take the list's image before drawing, so the written
// ranges are exact and every other byte stays as the target held it. A
// target that already holds the list's image outside those bytes gives what
// a render into fresh memory gives, every byte of it.
RenderOutput render_software(const DrawList& list, const std::function<void()>& service, RasterPool* pool,
                             std::vector<uint8_t>&& target);

// Bands of a list drawn with a pool of `helpers` helpers; 1 when it is drawn
// on the calling thread alone.
uint32_t band_count(const DrawList& list, unsigned helpers);

// Rows x width pixels of a 16-bit RGBA target as red, green, blue, alpha
// bytes. Throws "Only bounded RGBA16 target export is supported" unless the
// target is RGBA 16-bit, 1 to 1024 wide and rows is 1 to 1024.
std::vector<uint8_t> export_rgba16_target(RdramView image, const ColorTarget& target, unsigned rows);

}  // namespace vorn::gfx
