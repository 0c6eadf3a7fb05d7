// The row kernels of RectRaster: copy mode by texel kind and alpha
// compare, one-cycle by texel kind and filtering on SSE2 lanes, and rows of
// uniform pixels filled at once; and the choice of a rectangle's kernel.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <stdexcept>

#include "gfx/pixel_octets.h"
#include "gfx/rect_raster.h"
#include "gfx/texels.h"

namespace vorn::gfx {

namespace {

[[noreturn]] void refuse(const char* message) { throw std::runtime_error(message); }
[[noreturn]] void refuse_outside() { refuse("Framebuffer write outside RDRAM"); }

// Pixel words of one row into the image, with the row's runs of written bytes.
class RowWrites {
public:
    RowWrites(uint8_t* image, BandWriter& writer) : image_(image), writer_(writer) {}

    [[gnu::always_inline]] void put(uint64_t a, uint16_t word) {
        image_[a] = static_cast<uint8_t>(word >> 8);
        image_[a + 1] = static_cast<uint8_t>(word);
        wrote(a, 1);
    }
    // `count` pixels from byte a on were stored.
    [[gnu::always_inline]] void wrote(uint64_t a, uint32_t count) {
        if (a != end_) {
            writer_.add_run(begin_, end_);
            begin_ = a;
        }
        end_ = a + 2 * uint64_t{count};
        pixels_ += count;
    }
    void finish() {
        writer_.add_run(begin_, end_);
        writer_.add_pixels(pixels_);
    }

private:
    uint8_t* image_;
    BandWriter& writer_;
    uint64_t begin_ = 0;
    uint64_t end_ = 0;
    uint64_t pixels_ = 0;
};

// The raw RGBA 16 palette entry a colour-indexed texel selects.
template <TexelKind Kind>
[[gnu::always_inline]] inline uint16_t palette_word(const TexelSource& source, TexelPart s, TexelPart t) {
    const uint32_t q = tmem_address(source, s, t);
    uint32_t index = source.tmem[q];
    if constexpr (Kind == TexelKind::ci4) {
        index = (((s.flags | t.flags) & 1) ? index & 15u : index >> 4u) + source.palette_base;
    }
    const uint8_t* entry = source.tmem + palette_tmem_offset + 8 * index;
    return static_cast<uint16_t>(entry[0] << 8 | entry[1]);
}

template <TexelKind Kind>
[[gnu::always_inline]] inline lanes::Lanes fetch_lanes(const TexelSource& source, TexelPart s, TexelPart t) {
    if constexpr (Kind == TexelKind::rgba16) {
        const uint32_t q = tmem_address(source, s, t);
        return lanes::rgba16(uint32_t{source.tmem[q]} << 8 | source.tmem[q + 1]);
    } else {
        return lanes::from_rgba(fetch<Kind>(source, s, t));
    }
}

// One-cycle pixels of RGBA 16 texels from column row.xa on, eight at a time
// while all eight lie inside the image; returns the first column not drawn.
// The texel addresses (and filter weights) of the whole stretch are worked
// out first, then the texels read, then the pixels drawn: short loops of
// independent steps instead of one long chain per eight pixels.
template <bool Filter>
int32_t draw_octets(const OctetPipeline& pipeline, const TexelSource& source, const TexelSampler& sampler,
                    const TexelTap& row_tap, const RowSpan& row, uint8_t* image, RowWrites& writes, bool blend,
                    bool dither, const int32_t row_thresholds[4], std::vector<uint16_t>& scratch) {
    using namespace octets;
    const int32_t count = (std::min(row.xb, row.inside) - row.xa) & ~7;
    if (count <= 0) {
        return row.xa;
    }
    const auto n = static_cast<size_t>(count);
    constexpr int taps = Filter ? 3 : 1;
    scratch.resize(2 * taps * n);
    uint16_t* const texels = scratch.data();        // taps x n addresses, then words
    uint16_t* const weights = texels + taps * n;    // taps x n
    const auto field = [&](TexelSampler::ColumnField f) { return sampler.column_field(f, row.xa); };
    const uint16_t* const part = field(TexelSampler::column_part);
    const uint16_t* const next = field(TexelSampler::column_next);
    const uint16_t* const part_odd = field(TexelSampler::column_part_odd);
    const uint16_t* const next_odd = field(TexelSampler::column_next_odd);
    const uint16_t* const fraction = field(TexelSampler::column_fraction);
    const Lanes mask = splat(static_cast<int32_t>(source.mask));
    const Lanes row_part = splat(static_cast<int32_t>(row_tap.part.add));
    const Lanes row_next = splat(static_cast<int32_t>(row_tap.next.add));
    const Lanes row_part_odd = splat(static_cast<int32_t>(row_tap.part.flags & 4));
    const Lanes row_next_odd = splat(static_cast<int32_t>(row_tap.next.flags & 4));
    const Lanes row_fraction = splat(row_tap.fraction);
    const Lanes thirty_two = splat(32);
    const auto store = [](uint16_t* to, Lanes v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v); };
    // The TMEM offset of the texel at a column part and a row part.
    const auto address = [&](Lanes column, Lanes column_odd, Lanes row_add, Lanes row_odd) {
        return _mm_and_si128(_mm_xor_si128(_mm_add_epi16(column, row_add), _mm_or_si128(column_odd, row_odd)), mask);
    };
    for (size_t i = 0; i < n; i += 8) {
        const Lanes column_part = load(part + i);
        const Lanes column_part_odd = load(part_odd + i);
        const Lanes t00 = address(column_part, column_part_odd, row_part, row_part_odd);
        if constexpr (Filter) {
            // The filter's triangles with the column and row fractions in
            // place of s and t: the weighted sum is the same either way round.
            const Lanes column_next = load(next + i);
            const Lanes column_next_odd = load(next_odd + i);
            const Lanes t10 = address(column_next, column_next_odd, row_part, row_part_odd);
            const Lanes t01 = address(column_part, column_part_odd, row_next, row_next_odd);
            const Lanes t11 = address(column_next, column_next_odd, row_next, row_next_odd);
            const Lanes fc = load(fraction + i);
            const Lanes sum = _mm_add_epi16(fc, row_fraction);
            const Lanes lower = _mm_cmplt_epi16(sum, thirty_two);
            const Lanes rest = _mm_sub_epi16(thirty_two, sum);
            store(texels + i, select(lower, t00, t11));
            store(texels + n + i, select(lower, t10, t01));
            store(texels + 2 * n + i, select(lower, t01, t10));
            store(weights + i, select(lower, rest, _mm_sub_epi16(_mm_setzero_si128(), rest)));
            store(weights + n + i, select(lower, fc, _mm_sub_epi16(thirty_two, fc)));
            store(weights + 2 * n + i, select(lower, row_fraction, _mm_sub_epi16(thirty_two, row_fraction)));
        } else {
            store(texels + i, t00);
        }
    }
    // Eight reads a step (n is a multiple of 8).
    for (size_t k = 0; k < taps * n; k += 8) {
        uint16_t* const at = texels + k;
        for (int j = 0; j < 8; ++j) {
            std::memcpy(&at[j], source.tmem + at[j], 2);
        }
    }
    // Groups start at row.xa + 8k, so every group has the same thresholds.
    const auto threshold_at = [&](int32_t k) { return static_cast<int16_t>(row_thresholds[(row.xa + k) & 3]); };
    const Lanes thresholds = _mm_setr_epi16(threshold_at(0), threshold_at(1), threshold_at(2), threshold_at(3),
                                            threshold_at(4), threshold_at(5), threshold_at(6), threshold_at(7));
    for (size_t i = 0; i < n; i += 8) {
        Colours texel;
        if constexpr (Filter) {
            texel = weigh(rgba16(swap_bytes(load(texels + i))), load(weights + i),
                          rgba16(swap_bytes(load(texels + n + i))), load(weights + n + i),
                          rgba16(swap_bytes(load(texels + 2 * n + i))), load(weights + 2 * n + i));
        } else {
            texel = rgba16(swap_bytes(load(texels + i)));
        }
        Colours colour = pipeline.combine(texel);
        const int kept = _mm_movemask_epi8(pipeline.passes(colour.a));
        if (kept == 0) {
            continue;
        }
        const uint64_t a = row.base + 2 * (static_cast<uint64_t>(row.xa) + i);
        if (blend) {
            colour = pipeline.blend(colour, load_words(image + a));
        }
        if (dither) {
            colour = {octets::dither(colour.r, thresholds), octets::dither(colour.g, thresholds),
                      octets::dither(colour.b, thresholds), colour.a};
        }
        const Lanes stored = swap_bytes(words(colour));
        if (kept == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(image + a), stored);
            writes.wrote(a, 8);
        } else {
            alignas(16) uint8_t bytes[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes), stored);
            for (int k = 0; k < 8; ++k) {
                if ((kept >> (2 * k)) & 1) {
                    std::memcpy(image + a + 2 * k, bytes + 2 * k, 2);
                    writes.wrote(a + 2 * k, 1);
                }
            }
        }
    }
    return row.xa + count;
}

// Stores `count` pixels from `out` with the four words of a row's dither
// pattern, pattern[k] for the k-th pixel modulo 4.
void fill_words(uint8_t* out, int64_t count, const uint16_t pattern[4]) {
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
    for (; i < count; ++i) {
        std::memcpy(out + 2 * i, bytes + 2 * (i & 3), 2);
    }
}

}  // namespace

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
    const auto texel_word = [&](int32_t x, bool& kept) [[gnu::always_inline]] {
        const TexelPart column = columns[x - row.xa].part;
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
        if (end > row.xa) {
            writer.add_run(row.base + 2 * static_cast<uint64_t>(row.xa), row.base + 2 * static_cast<uint64_t>(end));
            writer.add_pixels(static_cast<uint64_t>(end - row.xa));
        }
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
            if (x >= row.inside) {
                refuse_outside();
            }
            writes.put(row.base + 2 * static_cast<uint64_t>(x), word);
        }
        writes.finish();
    }
}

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
    raster.dither_.row_thresholds(row.y, row_thresholds);
    const lanes::Lanes thresholds[4] = {lanes::splat(row_thresholds[0]), lanes::splat(row_thresholds[1]),
                                        lanes::splat(row_thresholds[2]), lanes::splat(row_thresholds[3])};
    RowWrites writes(image, writer);
    int32_t x = row.xa;
    if constexpr (Kind == TexelKind::rgba16) {
        if (raster.octet_pipeline_) {
            x = draw_octets<Filter>(*raster.octet_pipeline_, source, raster.sampler_, row_tap, row, image, writes, blend,
                                    dither, row_thresholds, raster.octet_scratch_);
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
            if (fs + ft < 32) {
                const lanes::Lanes t10 = fetch_lanes<Kind>(source, s.next, t.part);
                const lanes::Lanes t01 = fetch_lanes<Kind>(source, s.part, t.next);
                texel = lanes::weigh(t00, 32 - fs - ft, t10, fs, t01, ft);
            } else {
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
        if (!test.passes(lanes::alpha(colour))) {
            continue;
        }
        if (x >= row.inside) {
            refuse_outside();
        }
        const uint64_t a = row.base + 2 * static_cast<uint64_t>(x);
        if (blend) {
            colour = pipeline.blend(colour, static_cast<uint16_t>(image[a] << 8 | image[a + 1]));
        }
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

void RectRaster::uniform_row(RectRaster& raster, const RowSpan& row, uint8_t* image, BandWriter& writer) {
    // Every pixel combines the same texel and, not reading the framebuffer,
    // blends alike: the first pixel reached decides for all.
    if (!raster.uniform_known_) {
        const Rgba combined = raster.combiner_->combine(raster.texture_.payload[0]);
        raster.uniform_written_ = raster.test_.passes(combined.a);
        raster.uniform_colour_ =
            raster.blender_.enabled() && raster.uniform_written_ ? raster.blender_.blend(combined, 0) : combined;
        raster.uniform_known_ = true;
    }
    if (!raster.uniform_written_) {
        return;
    }
    if (row.xa >= row.inside) {
        refuse_outside();
    }
    if (raster.dither_.noise()) {
        refuse("Noise RGB dither is unsupported");
    }
    if (!raster.uniform_patterns_ready_) {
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
    const uint16_t pattern[4] = {words[row.xa & 3], words[(row.xa + 1) & 3], words[(row.xa + 2) & 3],
                                 words[(row.xa + 3) & 3]};
    const int32_t end = std::min(row.xb, row.inside);
    fill_words(image + row.base + 2 * static_cast<uint64_t>(row.xa), end - row.xa, pattern);
    writer.add_run(row.base + 2 * static_cast<uint64_t>(row.xa), row.base + 2 * static_cast<uint64_t>(end));
    writer.add_pixels(static_cast<uint64_t>(end - row.xa));
    if (end < row.xb) {
        refuse_outside();
    }
}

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
    if (uniform_) {
        return &uniform_row;
    }
    const bool filter = (rect_.othermode_h & texture_filter_bit) != 0;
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
