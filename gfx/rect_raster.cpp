#include "gfx/rect_raster.h"

#include <algorithm>
#include <stdexcept>

#include "gfx/texels.h"

namespace vorn::gfx {

namespace {

constexpr uint32_t copy_cycle = 2;
constexpr uint32_t filter_bit = 1u << 13;
constexpr int32_t max_raster_row = 1024;
constexpr int32_t rows_per_service = 32;

[[noreturn]] void refuse(const char* message) { throw std::runtime_error(message); }

// The set-up checks, in order; returns the rectangle's texture.
const DrawTexture& checked_texture(const DrawList& list, const DrawRect& rect) {
    if (rect.texture >= list.textures.size()) {
        refuse("Invalid DrawList texture reference");
    }
    if ((rect.othermode_h >> 20) & 1) {
        refuse("Only observed 1-cycle/COPY is implemented");
    }
    if ((rect.othermode_l & 0x30) != 0) {
        refuse("Depth comparison/update needs new evidence");
    }
    const DrawTexture& texture = list.textures[rect.texture];
    if (!texture.owned && (texture.tile.lrs < texture.tile.uls || texture.tile.lrt < texture.tile.ult)) {
        refuse("Reversed SETTILESIZE limits need new evidence");
    }
    const PixelBounds bounds = raster_bounds(rect);
    if (bounds.y0 > max_raster_row || bounds.y1 > max_raster_row) {
        refuse("Raster height exceeds budget");
    }
    return texture;
}

bool copy_mode(const DrawRect& rect) { return ((rect.othermode_h >> 20) & 3) == copy_cycle; }

void check_inside(uint64_t a, uint64_t image_size) {
    if (a + 2 > image_size) {
        refuse("Framebuffer write outside RDRAM");
    }
}

}  // namespace

RectRaster::RectRaster(const DrawList& list, const DrawRect& rect)
    : rect_(rect),
      texture_(checked_texture(list, rect)),
      bounds_(raster_bounds(rect)),
      copy_(copy_mode(rect)),
      sampler_(rect, texture_, copy_, !copy_ && (rect.othermode_h & filter_bit) != 0),
      combiner_(rect.combine, rect.prim, rect.env),
      test_(rect),
      blender_(rect),
      dither_(rect) {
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
    uniform_ = !copy_ && sampler_.constant() && !blender_.reads_framebuffer();
}

void RectRaster::draw(BandWriter& writer, const BandResult& band, uint64_t image_size,
                      const std::function<void()>* service) {
    if (bounds_.empty()) {
        return;
    }
    const uint64_t pitch = uint64_t{rect_.target.width} * 2;
    for (int32_t y = bounds_.y0; y < bounds_.y1; ++y) {
        if (service != nullptr && (y - bounds_.y0) % rows_per_service == 0) {
            (*service)();
        }
        // The row's pixels whose first byte lies in the band, in signed
        // arithmetic: a row wholly outside the band draws nothing.
        const uint64_t base = rect_.target.address + static_cast<uint64_t>(y) * pitch;
        int64_t xa = bounds_.x0;
        int64_t xb = bounds_.x1;
        if (base < band.start) {
            xa = std::max<int64_t>(xa, static_cast<int64_t>((band.start - base + 1) / 2));
        }
        if (band.end != unbounded_band_end) {
            if (band.end <= base) {
                break;  // so does every later row
            }
            xb = std::min<int64_t>(xb, static_cast<int64_t>((band.end - base + 1) / 2));
        }
        if (xa >= xb) {
            continue;
        }
        const auto x0 = static_cast<int32_t>(xa);
        const auto x1 = static_cast<int32_t>(xb);
        if (uniform_) {
            draw_constant_row(writer, base, image_size, y, x0, x1);
            continue;
        }
        if (!columns_ready_) {
            sampler_.prepare_columns(bounds_.x0, bounds_.x1);
            columns_ready_ = true;
        }
        sampler_.prepare_row(y);
        if (copy_) {
            draw_copy_row(writer, base, image_size, x0, x1);
        } else {
            draw_one_cycle_row(writer, base, image_size, y, x0, x1);
        }
    }
}

void RectRaster::draw_copy_row(BandWriter& writer, uint64_t base, uint64_t image_size, int32_t xa, int32_t xb) {
    for (int32_t x = xa; x < xb; ++x) {
        const Rgba texel = sampler_.sample(x);
        switch (copy_alpha_) {
        case CopyAlpha::everything:
            break;
        case CopyAlpha::nonzero:
            if (texel.a == 0) {
                continue;
            }
            break;
        case CopyAlpha::odd:
            if ((texel.a & 1) == 0) {
                continue;
            }
            break;
        case CopyAlpha::refused:
            refuse("COPY alpha compare needs a 16-bit texel or CI TLUT entry");
        }
        const uint64_t a = base + 2 * static_cast<uint64_t>(x);
        check_inside(a, image_size);
        writer.write(a, pixel_word(texel, texel.a != 0));
    }
}

void RectRaster::draw_one_cycle_row(BandWriter& writer, uint64_t base, uint64_t image_size, int32_t y, int32_t xa,
                                    int32_t xb) {
    for (int32_t x = xa; x < xb; ++x) {
        Rgba colour = combiner_.combine(sampler_.sample(x));
        if (!test_.passes(colour.a)) {
            continue;
        }
        const uint64_t a = base + 2 * static_cast<uint64_t>(x);
        check_inside(a, image_size);
        if (blender_.enabled()) {
            colour = blender_.blend(colour, writer.read(a));
        }
        writer.write(a, pixel_word(dither_.apply(colour, x, y), true));
    }
}

void RectRaster::draw_constant_row(BandWriter& writer, uint64_t base, uint64_t image_size, int32_t y, int32_t xa,
                                   int32_t xb) {
    // Every pixel combines the same texel and, not reading the framebuffer,
    // blends alike: the first pixel reached decides for all.
    if (!uniform_colour_) {
        const Rgba combined = combiner_.combine(texture_.payload[0]);
        uniform_written_ = test_.passes(combined.a);
        uniform_colour_ = blender_.enabled() && uniform_written_ ? blender_.blend(combined, 0) : combined;
    }
    if (!uniform_written_) {
        return;
    }
    uint16_t words[4];
    for (int32_t x = xa; x < xb; ++x) {
        const uint64_t a = base + 2 * static_cast<uint64_t>(x);
        check_inside(a, image_size);
        if (x == xa) {
            for (int32_t k = 0; k < 4; ++k) {
                words[(xa + k) & 3] = pixel_word(dither_.apply(*uniform_colour_, xa + k, y), true);
            }
        }
        writer.write(a, words[x & 3]);
    }
}

}  // namespace vorn::gfx
