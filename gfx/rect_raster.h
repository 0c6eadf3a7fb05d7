// One rectangle of a draw list on its way into a band: the set-up checks,
// then the rows and pixels that lie in the band through the copy or the
// one-cycle pipeline.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "gfx/band_writer.h"
#include "gfx/blender.h"
#include "gfx/combiner.h"
#include "gfx/raster_bounds.h"
#include "gfx/texel_sampler.h"

namespace vorn::gfx {

class RectRaster {
public:
    // The set-up checks; throws their refusals.
    RectRaster(const DrawList& list, const DrawRect& rect);

    // Draws the rows and pixels inside the band, calling `service` (may be
    // null) before every 32nd row; throws the pixel refusals.
    void draw(BandWriter& writer, const BandResult& band, uint64_t image_size, const std::function<void()>* service);

private:
    // What copy mode's alpha compare keeps.
    enum class CopyAlpha { everything, nonzero, odd, refused };

    void draw_copy_row(BandWriter& writer, uint64_t base, uint64_t image_size, int32_t xa, int32_t xb);
    void draw_one_cycle_row(BandWriter& writer, uint64_t base, uint64_t image_size, int32_t y, int32_t xa, int32_t xb);
    void draw_constant_row(BandWriter& writer, uint64_t base, uint64_t image_size, int32_t y, int32_t xa, int32_t xb);

    const DrawRect& rect_;
    const DrawTexture& texture_;
    PixelBounds bounds_;
    bool copy_;
    TexelSampler sampler_;
    Combiner combiner_;
    PixelTest test_;
    Blender blender_;
    Dither dither_;
    CopyAlpha copy_alpha_ = CopyAlpha::everything;
    bool columns_ready_ = false;
    // One-cycle pixels that are all alike: the combined colour, once known.
    bool uniform_ = false;
    std::optional<Rgba> uniform_colour_;
    bool uniform_written_ = false;
};

}  // namespace vorn::gfx
