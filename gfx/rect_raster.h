// One rectangle of a draw list on its way into a band: the set-up checks,
// then the rows and pixels that lie in the band through the copy or the
// one-cycle pipeline. The pipeline's stages and the texel reads are chosen
// once per rectangle; rows of pixels that are all alike are filled at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gfx/band_writer.h"
#include "gfx/blender.h"
#include "gfx/combiner.h"
#include "gfx/lane_pipeline.h"
#include "gfx/octet_pipeline.h"
#include "gfx/raster_bounds.h"
#include "gfx/texel_sampler.h"

namespace vorn::gfx {

inline constexpr uint32_t texture_filter_bit = 1u << 13;  // of othermode_h

// The pixels of one row that lie in the band.
struct RowSpan {
    int32_t y;
    int32_t xa, xb;  // columns xa .. xb - 1
    uint64_t base;   // byte offset of column 0
    int32_t inside;  // columns below this lie inside the image
};

class RectRaster {
public:
    // The set-up checks; throws their refusals.
    RectRaster(const DrawList& list, const DrawRect& rect);

    // Draws the rows and pixels inside the band into `image`, calling
    // `service` (may be null) before every 32nd row; throws the pixel
    // refusals. `shared_columns` (may be null): the rectangle's column taps
    // as other bands of the render share them.
    void draw(uint8_t* image, uint64_t image_size, const BandResult& band, BandWriter& writer,
              const std::function<void()>* service, SharedColumnTaps* shared_columns);

private:
    // What copy mode's alpha compare keeps.
    enum class CopyAlpha { everything, nonzero, odd, refused };
    using RowKernel = void (*)(RectRaster& raster, const RowSpan& row, uint8_t* image, BandWriter& writer);

    template <TexelKind Kind, CopyAlpha Alpha>
    static void copy_row(RectRaster& raster, const RowSpan& row, uint8_t* image, BandWriter& writer);
    template <TexelKind Kind, bool Filter>
    static void one_cycle_row(RectRaster& raster, const RowSpan& row, uint8_t* image, BandWriter& writer);
    static void uniform_row(RectRaster& raster, const RowSpan& row, uint8_t* image, BandWriter& writer);
    template <TexelKind Kind>
    static RowKernel copy_kernel(CopyAlpha alpha);
    template <TexelKind Kind>
    static RowKernel one_cycle_kernel(bool filter);
    RowKernel choose_kernel() const;

    const DrawRect& rect_;
    const DrawTexture& texture_;
    const PixelBounds bounds_;
    const bool copy_;
    TexelSampler sampler_;
    const TexelSource source_;
    const PixelTest test_;
    const Blender blender_;
    const Dither dither_;
    // The combiner, for one-cycle rectangles only.
    std::optional<Combiner> combiner_;
    std::optional<LanePipeline> lane_pipeline_;
    // The same stages many pixels at a time, for RGBA 16 texels when nothing can be refused.
    std::optional<OctetPipeline> octet_pipeline_;
    bool sixteens_ = false;                // sixteen at a time (AVX2), else eight
    std::vector<uint16_t> octet_scratch_;  // a row's texel addresses and filter weights
    CopyAlpha copy_alpha_ = CopyAlpha::everything;
    bool uniform_ = false;
    RowKernel kernel_ = nullptr;
    bool columns_ready_ = false;
    bool column_fields_ = false;  // whether the kernel reads the sampler's column_field arrays
    // Uniform rows: the combined (and blended) colour once the first pixel is reached.
    bool uniform_known_ = false;
    bool uniform_written_ = false;
    Rgba uniform_colour_;
    bool uniform_patterns_ready_ = false;
    uint16_t uniform_patterns_[4][4];  // pixel words by y & 3 and x & 3
};

}  // namespace vorn::gfx
