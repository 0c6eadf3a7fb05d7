// The row kernels of RectRaster: copy mode by texel kind and alpha
// compare, one-cycle by texel kind and filtering (many pixels at a time
// where vector_rows.h can), and rows of uniform pixels filled at once; and
// the choice of a rectangle's kernel.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <stdexcept>

#include "gfx/rect_raster.h"
#include "gfx/row_writes.h"
#include "gfx/texels.h"
#include "gfx/vector_rows.h"

namespace vorn::gfx {

namespace {

[[noreturn]] void refuse(const char* message) { throw std::runtime_error(message); }
[[noreturn]] void refuse_outside() { refuse("Framebuffer write outside RDRAM"); }

// The raw RGBA 16 palette entry a colour-indexed texel selects.
template <TexelKind Kind>
[[gnu::always_inline]] inline uint16_t palette_word(const TexelSource& source, TexelPart s, TexelPart t) {
    // Finds the byte holding the index, then reads the palette entry it selects without decoding
    // it, so that copy mode can store it as it is.
    const uint32_t q = tmem_address(source, s, t);
    uint32_t index = source.tmem[q];
    if constexpr (Kind == TexelKind::ci4) {
        // One byte holds two 4-bit indices, and bit 0 of either part's flags picks the low one: a
        // byte of 0xA7 gives 7 with the bit set and 10 without. Only this kind adds the palette
        // base, since an 8-bit index already spans the whole palette.
        index = (((s.flags | t.flags) & 1) ? index & 15u : index >> 4u) + source.palette_base;
    }
    // Entries lie 8 bytes apart and only the first two bytes are read, high byte first: index 3 is
    // read 24 bytes past the start of the palette.
    const uint8_t* entry = source.tmem + palette_tmem_offset + 8 * index;
    return static_cast<uint16_t>(entry[0] << 8 | entry[1]);
}

// Reads one texel as lanes. RGBA 16 goes straight from its raw word to lanes, while the other
// kinds are decoded to Rgba first.
template <TexelKind Kind>
[[gnu::always_inline]] inline lanes::Lanes fetch_lanes(const TexelSource& source, TexelPart s, TexelPart t) {
    if constexpr (Kind == TexelKind::rgba16) {
        const uint32_t q = tmem_address(source, s, t);
        return lanes::rgba16(uint32_t{source.tmem[q]} << 8 | source.tmem[q + 1]);
    } else {
        return lanes::from_rgba(fetch<Kind>(source, s, t));
    }
}

// Stores `count` pixels from `out` with the four words of a row's dither
// pattern, pattern[k] for the k-th pixel modulo 4.
void fill_words(uint8_t* out, int64_t count, const uint16_t pattern[4]) {
    // The buffer holds the four words twice, high byte first as the image stores them. Eight is a
    // multiple of four, so each full store begins again at pattern[0] and needs no rotation.
    alignas(16) uint8_t bytes[16];
    for (int k = 0; k < 8; ++k) {
        bytes[2 * k] = static_cast<uint8_t>(pattern[k & 3] >> 8);
        bytes[2 * k + 1] = static_cast<uint8_t>(pattern[k & 3]);
    }
    const __m128i eight = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), eight);
    }
    // Stores what is left one pixel at a time: with a count of 11, one store covers pixels 0 to 7
    // and pixels 8, 9 and 10 take words 0, 1 and 2.
    for (; i < count; ++i) {
        std::memcpy(out + 2 * i, bytes + 2 * (i & 3), 2);
    }
}

}  // namespace

// Draws one row in copy mode, without combiner, blender or dither. When the alpha compare keeps
// everything, the row is written as a single run; otherwise each pixel is tested and handed to
// RowWrites, as gaps may split the row into several runs.
template <TexelKind Kind, RectRaster::CopyAlpha Alpha>
void RectRaster::copy_row(RectRaster& raster, const RowSpan& row_span, uint8_t* image, BandWriter& writer) {
    // Locals throughout: the loop stores bytes, which may alias anything else.
    const TexelSource source = raster.source_;
    const RowSpan row = row_span;
    const TexelTap row_tap = raster.sampler_.row_tap(row.y);
    const TexelTap* columns = raster.sampler_.column_taps(row.xa);
    const bool flip = raster.sampler_.flip();
    const bool rgba16_palette =
        (Kind == TexelKind::ci4 || Kind == TexelKind::ci8) && source.tlut_mode == tlut_rgba16;
    // The pixel word of column x and whether copy mode's alpha compare keeps it.
    const auto texel_word = [&](int32_t x, bool& kept) __attribute__((always_inline)) {
        // The column taps were fetched starting at row.xa, so they are indexed relative to it and
        // not by the absolute column.
        const TexelPart column = columns[x - row.xa].part;
        // In a flipped rectangle the row steps along s and the columns along t, so the two taps
        // trade places.
        const TexelPart s = flip ? row_tap.part : column;
        const TexelPart t = flip ? column : row_tap.part;
        uint16_t word;
        int32_t alpha;
        if constexpr (Kind == TexelKind::rgba16) {
            // The texel is its own pixel word.
            const uint32_t q = tmem_address(source, s, t);
            word = static_cast<uint16_t>(source.tmem[q] << 8 | source.tmem[q + 1]);
            alpha = (word & 1) ? 255 : 0;
        } else if (rgba16_palette) {
            // So is an RGBA 16 palette entry.
            word = palette_word<Kind>(source, s, t);
            alpha = (word & 1) ? 255 : 0;
        } else {
            const Rgba texel = fetch<Kind>(source, s, t);
            word = pixel_word(texel, texel.a != 0);
            alpha = texel.a;
        }
        // The refusal comes after the texel read, so an exception from the read takes precedence.
        // It is raised per pixel: a rectangle with no pixel in the band does not raise it.
        if constexpr (Alpha == CopyAlpha::refused) {
            refuse("COPY alpha compare needs a 16-bit texel or CI TLUT entry");
        }
        kept = Alpha == CopyAlpha::everything || (Alpha == CopyAlpha::nonzero && alpha != 0) ||
               (Alpha == CopyAlpha::odd && (alpha & 1) != 0);
        return word;
    };
    if constexpr (Alpha == CopyAlpha::everything) {
        // Every pixel is written: one run, up to the end of the image.
        const int32_t end = std::min(row.xb, row.inside);
        uint8_t* out = image + row.base;
        if constexpr (Kind == TexelKind::rgba16) {
            // The texel's two bytes are the pixel's.
            const uint16_t* const part = raster.sampler_.column_field(TexelSampler::column_part, row.xa);
            const uint16_t* const odd = raster.sampler_.column_field(TexelSampler::column_part_odd, row.xa);
            const uint32_t row_add = row_tap.part.add;
            const uint32_t row_odd = row_tap.part.flags & 4;
            for (int32_t x = row.xa; x < end; ++x) {
                const int32_t i = x - row.xa;
                // Combines the prepared column half of the address with the row half. The sum and
                // the OR treat both halves alike, so a flipped rectangle needs no case of its own
                // here.
                const uint32_t q = ((part[i] + row_add) ^ (odd[i] | row_odd)) & source.mask;
                std::memcpy(out + 2 * x, source.tmem + q, 2);
            }
        } else {
            for (int32_t x = row.xa; x < end; ++x) {
                bool kept;
                const uint16_t word = texel_word(x, kept);
                out[2 * x] = static_cast<uint8_t>(word >> 8);
                out[2 * x + 1] = static_cast<uint8_t>(word);
            }
        }
        // Only a non-empty stretch is recorded. With xa 10, xb 20 and inside 15, columns 10 to 14
        // are drawn and recorded as 5 pixels before column 15 is refused below.
        if (end > row.xa) {
            writer.add_run(row.base + 2 * static_cast<uint64_t>(row.xa), row.base + 2 * static_cast<uint64_t>(end));
            writer.add_pixels(static_cast<uint64_t>(end - row.xa));
        }
        // The first column outside still has its texel read, so that a refusal by the read comes
        // before the one for the write, as it would pixel by pixel. The maximum guards against an
        // `end` that lies left of the row's first column.
        if (end < row.xb) {
            bool kept;
            texel_word(std::max(end, row.xa), kept);
            refuse_outside();
        }
    } else {
        RowWrites writes(image, writer);
        for (int32_t x = row.xa; x < row.xb; ++x) {
            bool kept;
            const uint16_t word = texel_word(x, kept);
            if (!kept) {
                continue;
            }
            // Tested only for pixels that are kept: one that the alpha compare drops may lie
            // outside the image without causing a failure.
            if (x >= row.inside) {
                refuse_outside();
            }
            writes.put(row.base + 2 * static_cast<uint64_t>(x), word);
        }
        writes.finish();
    }
}

// Draws one row through the one-cycle pipeline. Each pixel passes through texel read, combiner,
// alpha test, bounds check, blend, noise refusal, dither and store, in that order; the order
// decides which refusal is raised when several apply.
template <TexelKind Kind, bool Filter>
void RectRaster::one_cycle_row(RectRaster& raster, const RowSpan& row_span, uint8_t* image, BandWriter& writer) {
    // Locals throughout: the loop stores bytes, which may alias anything else.
    const TexelSource source = raster.source_;
    const RowSpan row = row_span;
    const LanePipeline pipeline = *raster.lane_pipeline_;
    const Combiner& combiner = *raster.combiner_;
    const bool lazy = combiner.may_refuse();
    const PixelTest test = raster.test_;
    const bool blend = raster.blender_.enabled();
    const bool noise = raster.dither_.noise();
    const bool dither = raster.dither_.enabled();
    const TexelTap row_tap = raster.sampler_.row_tap(row.y);
    const TexelTap* columns = raster.sampler_.column_taps(row.xa);
    const bool flip = raster.sampler_.flip();
    int32_t row_thresholds[4];
    // The thresholds depend on the row and on x & 3, so four splatted values made once serve the
    // whole row.
    raster.dither_.row_thresholds(row.y, row_thresholds);
    const lanes::Lanes thresholds[4] = {lanes::splat(row_thresholds[0]), lanes::splat(row_thresholds[1]),
                                        lanes::splat(row_thresholds[2]), lanes::splat(row_thresholds[3])};
    RowWrites writes(image, writer);
    int32_t x = row.xa;
    if constexpr (Kind == TexelKind::rgba16) {
        // Each vector routine returns the column it has reached: sixteens go first if enabled,
        // octets carry on from there, and the scalar loop below finishes the row. All three share
        // `writes`, so ranges can continue across the changeover.
        if (raster.octet_pipeline_) {
            const VectorRow vectors{*raster.octet_pipeline_, source, raster.sampler_, row_tap, row, image,
                                    writes, blend, dither, row_thresholds, raster.octet_scratch_};
            if (raster.sixteens_) {
                x = draw_sixteens<Filter>(vectors, x);
            }
            x = draw_octets<Filter>(vectors, x);
        }
    }
    for (; x < row.xb; ++x) {
        const TexelTap& column = columns[x - row.xa];
        const TexelTap& s = flip ? row_tap : column;
        const TexelTap& t = flip ? column : row_tap;
        lanes::Lanes texel;
        if constexpr (Filter) {
            const int32_t fs = s.fraction;
            const int32_t ft = t.fraction;
            const lanes::Lanes t00 = fetch_lanes<Kind>(source, s.part, t.part);
            // Blends three of the four neighbouring texels, chosen by the half of the cell the
            // point falls in, with weights that add up to 32. Fractions 10 and 6 weigh t00, t10
            // and t01 by 16, 10 and 6.
            if (fs + ft < 32) {
                const lanes::Lanes t10 = fetch_lanes<Kind>(source, s.next, t.part);
                const lanes::Lanes t01 = fetch_lanes<Kind>(source, s.part, t.next);
                texel = lanes::weigh(t00, 32 - fs - ft, t10, fs, t01, ft);
            } else {
                // In the far half t11 is the base and the weights are measured from it: fractions
                // 20 and 20 give t11 a weight of 8 and t01 and t10 12 each, again 32 in all.
                const lanes::Lanes t11 = fetch_lanes<Kind>(source, s.next, t.next);
                const lanes::Lanes t01 = fetch_lanes<Kind>(source, s.part, t.next);
                const lanes::Lanes t10 = fetch_lanes<Kind>(source, s.next, t.part);
                texel = lanes::weigh(t11, fs + ft - 32, t01, 32 - fs, t10, 32 - ft);
            }
        } else {
            texel = fetch_lanes<Kind>(source, s.part, t.part);
        }
        // A combiner with unimplemented inputs evaluates them only when a channel needs them.
        lanes::Lanes colour = lazy ? lanes::from_rgba(combiner.combine(lanes::to_rgba(texel))) : pipeline.combine(texel);
        // Pixels that fail the test are skipped before the bounds check, so they cannot cause a
        // refusal for lying outside the image.
        if (!test.passes(lanes::alpha(colour))) {
            continue;
        }
        if (x >= row.inside) {
            refuse_outside();
        }
        const uint64_t a = row.base + 2 * static_cast<uint64_t>(x);
        // The framebuffer pixel is read high byte first. This must follow the bounds check, which
        // ensures that both bytes exist.
        if (blend) {
            colour = pipeline.blend(colour, static_cast<uint16_t>(image[a] << 8 | image[a + 1]));
        }
        // Raised only once a pixel would really be written, so a row whose pixels all fail the
        // alpha test does not refuse noise.
        if (noise) {
            refuse("Noise RGB dither is unsupported");
        }
        if (dither) {
            colour = lanes::dither(colour, thresholds[x & 3]);
        }
        writes.put(a, lanes::word(colour));
    }
    writes.finish();
}

// Fills one row with a single colour, varied only by the dither pattern. The colour, the test
// result and the sixteen dithered words are kept in `raster` and reused by later rows.
void RectRaster::uniform_row(RectRaster& raster, const RowSpan& row, uint8_t* image, BandWriter& writer) {
    // Every pixel combines the same texel and, not reading the framebuffer,
    // blends alike: the first pixel reached decides for all.
    if (!raster.uniform_known_) {
        const Rgba combined = raster.combiner_->combine(raster.texture_.payload[0]);
        // The blend is worked out only if the pixel passes the test. Its framebuffer argument can
        // be 0, because uniform_ is set only when the blender does not read the framebuffer.
        raster.uniform_written_ = raster.test_.passes(combined.a);
        raster.uniform_colour_ =
            raster.blender_.enabled() && raster.uniform_written_ ? raster.blender_.blend(combined, 0) : combined;
        raster.uniform_known_ = true;
    }
    if (!raster.uniform_written_) {
        return;
    }
    // Keeps the order of one_cycle_row: a first pixel outside the image is refused before noise
    // is. Past this check at least one column lies inside, so the fill and the recorded run below
    // are not empty.
    if (row.xa >= row.inside) {
        refuse_outside();
    }
    if (raster.dither_.noise()) {
        refuse("Noise RGB dither is unsupported");
    }
    if (!raster.uniform_patterns_ready_) {
        // The pattern repeats every four rows and columns, so sixteen words cover any position.
        for (int32_t y = 0; y < 4; ++y) {
            int32_t thresholds[4];
            raster.dither_.row_thresholds(y, thresholds);
            for (int32_t x = 0; x < 4; ++x) {
                raster.uniform_patterns_[y][x] = pixel_word(Dither::apply(raster.uniform_colour_, thresholds[x]), true);
            }
        }
        raster.uniform_patterns_ready_ = true;
    }
    const uint16_t* words = raster.uniform_patterns_[row.y & 3];
    // Rotates the row's words so that pattern[0] belongs to column xa, as fill_words counts from
    // its first pixel: for xa 6 the order is 2, 3, 0, 1.
    const uint16_t pattern[4] = {words[row.xa & 3], words[(row.xa + 1) & 3], words[(row.xa + 2) & 3],
                                 words[(row.xa + 3) & 3]};
    const int32_t end = std::min(row.xb, row.inside);
    fill_words(image + row.base + 2 * static_cast<uint64_t>(row.xa), end - row.xa, pattern);
    writer.add_run(row.base + 2 * static_cast<uint64_t>(row.xa), row.base + 2 * static_cast<uint64_t>(end));
    writer.add_pixels(static_cast<uint64_t>(end - row.xa));
    // The columns inside are already drawn and recorded when the first one outside is refused, as
    // in the pixel-by-pixel kernels.
    if (end < row.xb) {
        refuse_outside();
    }
}

// Turns the run-time alpha choice into a template argument, so that the row loop need not branch
// on it.
template <TexelKind Kind>
RectRaster::RowKernel RectRaster::copy_kernel(CopyAlpha alpha) {
    switch (alpha) {
    case CopyAlpha::everything:
        return &copy_row<Kind, CopyAlpha::everything>;
    case CopyAlpha::nonzero:
        return &copy_row<Kind, CopyAlpha::nonzero>;
    case CopyAlpha::odd:
        return &copy_row<Kind, CopyAlpha::odd>;
    default:
        return &copy_row<Kind, CopyAlpha::refused>;
    }
}

template <TexelKind Kind>
RectRaster::RowKernel RectRaster::one_cycle_kernel(bool filter) {
    return filter ? &one_cycle_row<Kind, true> : &one_cycle_row<Kind, false>;
}

RectRaster::RowKernel RectRaster::choose_kernel() const {
    // Comes before the choice by kind, because a uniform row reads the texture's payload directly
    // and needs no column taps.
    if (uniform_) {
        return &uniform_row;
    }
    const bool filter = (rect_.othermode_h & texture_filter_bit) != 0;
// Makes one case per texel kind. A new kind needs its own line below, because draw calls the
// chosen kernel without testing it for null.
#define VORN_KERNEL_FOR(kind) \
    case TexelKind::kind:     \
        return copy_ ? copy_kernel<TexelKind::kind>(copy_alpha_) : one_cycle_kernel<TexelKind::kind>(filter);
    switch (source_.kind) {
        VORN_KERNEL_FOR(owned)
        VORN_KERNEL_FOR(rgba16)
        VORN_KERNEL_FOR(rgba32)
        VORN_KERNEL_FOR(ia4)
        VORN_KERNEL_FOR(ia8)
        VORN_KERNEL_FOR(ia16)
        VORN_KERNEL_FOR(i4)
        VORN_KERNEL_FOR(i8)
        VORN_KERNEL_FOR(ci4)
        VORN_KERNEL_FOR(ci8)
        VORN_KERNEL_FOR(refused)
    }
#undef VORN_KERNEL_FOR
    return nullptr;
}

}  // namespace vorn::gfx
