/*
 * Sets up one rectangle and walks its rows through a band. Construction validates the rectangle,
 * builds the stages its mode needs and picks one row kernel. Drawing then clips each row to the
 * band's byte range, works out how many columns fit the image and hands the span to that kernel.
 * Column taps are prepared on the first row that needs them and kept for the rest. Refusals leave
 * as exceptions, from construction for the set-up checks and from drawing for rows and pixels.
 */
#include "gfx/rect_raster.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "gfx/texels.h"
#include "gfx/vector_rows.h"

namespace vorn::gfx {

namespace {

constexpr uint32_t copy_cycle = 2;
constexpr int32_t max_raster_row = 1024;
constexpr int32_t rows_per_service = 32;

[[noreturn]] void refuse_rectangle(const char* message) { throw std::runtime_error(message); }

// The set-up checks, in order; returns the rectangle's texture.
const DrawTexture& checked_texture(const DrawList& list, const DrawRect& rect) {
    // Must come first, as the texture is looked up by this index further down.
    if (rect.texture >= list.textures.size()) {
        refuse_rectangle("Invalid DrawList texture reference");
    }
    // The cycle type is the two bits from bit 20. Refusing a set low bit rules out 1 and 3 and
    // leaves 0 for one-cycle and 2 for copy.
    if ((rect.othermode_h >> 20) & 1) {
        refuse_rectangle("Only observed 1-cycle/COPY is implemented");
    }
    if ((rect.othermode_l & 0x30) != 0) {
        refuse_rectangle("Depth comparison/update needs new evidence");
    }
    const DrawTexture& texture = list.textures[rect.texture];
    // Owned textures are exempt from the tile limit check. Equal limits pass.
    if (!texture.owned && (texture.tile.lrs < texture.tile.uls || texture.tile.lrt < texture.tile.ult)) {
        refuse_rectangle("Reversed SETTILESIZE limits need new evidence");
    }
    const PixelBounds bounds = raster_bounds(rect);
    // Both ends are checked, so a rectangle that covers no pixels can still be refused here.
    if (bounds.y0 > max_raster_row || bounds.y1 > max_raster_row) {
        refuse_rectangle("Raster height exceeds budget");
    }
    return texture;
}

bool copy_mode(const DrawRect& rect) { return ((rect.othermode_h >> 20) & 3) == copy_cycle; }

}  // namespace

// The members are initialised in declaration order, so checked_texture runs before any stage is
// built from the texture. The list and the rectangle are held by reference and must outlive this
// object.
RectRaster::RectRaster(const DrawList& list, const DrawRect& rect)
    : rect_(rect),
      texture_(checked_texture(list, rect)),
      bounds_(raster_bounds(rect)),
      copy_(copy_mode(rect)),
      sampler_(rect, texture_, copy_, !copy_ && (rect.othermode_h & texture_filter_bit) != 0),
      source_(texel_source(texture_)),
      test_(rect),
      blender_(rect),
      dither_(rect) {
    if (!copy_) {
        combiner_.emplace(rect.combine, rect.prim, rect.env);
        lane_pipeline_.emplace(*combiner_, blender_);
        if (source_.kind == TexelKind::rgba16 && OctetPipeline::suits(*combiner_, test_, dither_)) {
            octet_pipeline_.emplace(*combiner_, test_, blender_);
            sixteens_ = vector_path() == VectorPath::avx2;
        }
    }
    // Without the compare bit copy_alpha_ stays at `everything`. A refused combination is only
    // noted here; the exception waits until a pixel is reached.
    if (copy_ && (rect.othermode_l & 1) != 0) {
        const uint32_t palette_mode = (rect.othermode_h >> 14) & 3;
        const TileDescriptor& tile = texture_.tile;
        if (tile.format == format_ci) {
            copy_alpha_ = palette_mode == tlut_rgba16 ? CopyAlpha::nonzero
                          : palette_mode == tlut_ia16 ? CopyAlpha::odd
                                                      : CopyAlpha::refused;
        } else if (palette_mode <= 1 && tile.size == size_16 && tile.format == format_rgba) {
            copy_alpha_ = CopyAlpha::nonzero;
        } else if (palette_mode <= 1 && tile.size == size_16 && tile.format == format_ia) {
            copy_alpha_ = CopyAlpha::odd;
        } else {
            copy_alpha_ = CopyAlpha::refused;
        }
    }
    // A 1 x 1 owned texture gives every pixel the same texel.
    uniform_ = !copy_ && texture_.owned && texture_.width == 1 && texture_.height == 1 &&
               !blender_.reads_framebuffer();
    // Has to follow the settings above, since the choice reads uniform_, copy_ and copy_alpha_.
    kernel_ = choose_kernel();
    column_fields_ = octet_pipeline_.has_value() ||
                     (copy_ && source_.kind == TexelKind::rgba16 && copy_alpha_ == CopyAlpha::everything);
}

void RectRaster::draw(uint8_t* image, uint64_t image_size, const BandResult& band, BandWriter& writer,
                      const std::function<void()>* service, SharedColumnTaps* shared_columns) {
    if (bounds_.empty()) {
        return;
    }
    const uint64_t pitch = uint64_t{rect_.target.width} * 2;
    for (int32_t y = bounds_.y0; y < bounds_.y1; ++y) {
        // Rows are counted from the rectangle's top, whether or not the band covers them: with y0
        // at 5 the calls come at rows 5, 37 and 69.
        if (service != nullptr && (y - bounds_.y0) % rows_per_service == 0) {
            (*service)();
        }
        // The row's pixels whose first byte lies in the band, in signed
        // arithmetic: a row wholly outside the band draws nothing.
        const uint64_t base = rect_.target.address + static_cast<uint64_t>(y) * pitch;
        int64_t xa = bounds_.x0;
        int64_t xb = bounds_.x1;
        // Rounds up to the first pixel that starts in the band: with base 100 and start 105 it
        // gives column 3, at byte 106. Column 2 starts at 104 and belongs to the band before.
        if (base < band.start) {
            xa = std::max<int64_t>(xa, static_cast<int64_t>((band.start - base + 1) / 2));
        }
        if (band.end != unbounded_band_end) {
            if (band.end <= base) {
                break;  // so does every later row
            }
            // Uses the same rounding as the start, so neighbouring bands neither share nor miss a
            // pixel: an end of 105 with base 100 stops before column 3.
            xb = std::min<int64_t>(xb, static_cast<int64_t>((band.end - base + 1) / 2));
        }
        if (xa >= xb) {
            continue;
        }
        // Waits for a row that has pixels in the band, so a rectangle the band misses costs no
        // taps. The whole width is prepared, because later rows may be clipped differently.
        if (!uniform_ && !columns_ready_) {
            sampler_.prepare_columns(bounds_.x0, bounds_.x1, column_fields_, shared_columns);
            columns_ready_ = true;
        }
        // Columns from `inside` on would write past the end of the image.
        const int64_t inside = base + 2 > image_size ? 0 : static_cast<int64_t>((image_size - 2 - base) / 2) + 1;
        const RowSpan row{y, static_cast<int32_t>(xa), static_cast<int32_t>(xb), base,
                          static_cast<int32_t>(std::min<int64_t>(inside, std::numeric_limits<int32_t>::max()))};
        kernel_(*this, row, image, writer);
    }
}

}  // namespace vorn::gfx
