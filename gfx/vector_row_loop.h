// One-cycle pixels of RGBA 16 texels `width` at a time, on the stages of
// pixel_vectors.h. Included once per instruction set like that file (no
// include guard); vector_rows.h comes first.
#include "gfx/pixel_vectors.h"

namespace vorn::gfx::VORN_PIXEL_NAMESPACE {

// The filter's taps (one without filtering): their TMEM offsets or the
// texel words there, and their weights.
template <bool Filter>
struct Taps {
    static constexpr int count = Filter ? 3 : 1;
    Lanes value[count];
    Lanes weight[count];
};

// The four texels around each pixel (offsets or words): the texel, the next
// along the columns, the next along the rows, and the next along both; and
// the column fraction.
struct Corners {
    Lanes c00, c10, c01, c11;
    Lanes fraction;
};

// The taps of the pixels from a column on: a texel's offset is a column
// part plus a row part with the odd-row bit of either, masked.
class TapMaker {
public:
    TapMaker(const VectorRow& v, int32_t x)
        : part_(v.sampler.column_field(TexelSampler::column_part, x)),
          next_(v.sampler.column_field(TexelSampler::column_next, x)),
          part_odd_(v.sampler.column_field(TexelSampler::column_part_odd, x)),
          next_odd_(v.sampler.column_field(TexelSampler::column_next_odd, x)),
          fraction_(v.sampler.column_field(TexelSampler::column_fraction, x)),
          mask_(splat(static_cast<int32_t>(v.source.mask))),
          row_part_(splat(static_cast<int32_t>(v.row_tap.part.add))),
          row_next_(splat(static_cast<int32_t>(v.row_tap.next.add))),
          row_part_odd_(splat(static_cast<int32_t>(v.row_tap.part.flags & 4))),
          row_next_odd_(splat(static_cast<int32_t>(v.row_tap.next.flags & 4))),
          row_fraction_(splat(v.row_tap.fraction)),
          thirty_two_(splat(32)) {}

    // The corner offsets of the `width` pixels from the i-th column on
    // (only c00 without filtering).
    template <bool Filter>
    [[gnu::always_inline]] Corners corners(size_t i) const {
        const Lanes column_part = load(part_ + i);
        const Lanes column_part_odd = load(part_odd_ + i);
        Corners c;
        c.c00 = offset(column_part, column_part_odd, row_part_, row_part_odd_);
        if constexpr (Filter) {
            const Lanes column_next = load(next_ + i);
            const Lanes column_next_odd = load(next_odd_ + i);
            c.c10 = offset(column_next, column_next_odd, row_part_, row_part_odd_);
            c.c01 = offset(column_part, column_part_odd, row_next_, row_next_odd_);
            c.c11 = offset(column_next, column_next_odd, row_next_, row_next_odd_);
            c.fraction = load(fraction_ + i);
        }
        return c;
    }

    // The taps of the corners (offsets or words alike).
    template <bool Filter>
    [[gnu::always_inline]] Taps<Filter> taps(const Corners& c) const {
        if constexpr (Filter) {
            // The filter's triangles with the column and row fractions in
            // place of s and t: the weighted sum is the same either way round.
            const Lanes fc = c.fraction;
            const Lanes sum = add(fc, row_fraction_);
            const Lanes lower = less(sum, thirty_two_);
            const Lanes rest = sub(thirty_two_, sum);
            return {{select(lower, c.c00, c.c11), select(lower, c.c10, c.c01), select(lower, c.c01, c.c10)},
                    {select(lower, rest, sub(zero(), rest)), select(lower, fc, sub(thirty_two_, fc)),
                     select(lower, row_fraction_, sub(thirty_two_, row_fraction_))}};
        } else {
            return {{c.c00}, {zero()}};
        }
    }

private:
    [[gnu::always_inline]] Lanes offset(Lanes column, Lanes column_odd, Lanes row, Lanes row_odd) const {
        return bit_and(bit_xor(add(column, row), bit_or(column_odd, row_odd)), mask_);
    }

    const uint16_t* part_;
    const uint16_t* next_;
    const uint16_t* part_odd_;
    const uint16_t* next_odd_;
    const uint16_t* fraction_;
    Lanes mask_, row_part_, row_next_, row_part_odd_, row_next_odd_, row_fraction_, thirty_two_;
};

// The texel colour of each pixel from its taps' words (host values).
template <bool Filter>
[[gnu::always_inline]] inline Colours texel_colour(const Lanes words[], const Lanes weights[]) {
    if constexpr (Filter) {
        return weigh(rgba16(words[0]), weights[0], rgba16(words[1]), weights[1], rgba16(words[2]), weights[2]);
    } else {
        return rgba16(words[0]);
    }
}

// Combines, tests, blends, dithers and stores the `width` pixels from column x on.
[[gnu::always_inline]] inline void draw_pixels(const VectorRow& v, int32_t x, const Colours& texel, Lanes thresholds) {
    Colours colour = combine(v.pipeline, texel);
    const uint32_t kept = byte_mask(passes(v.pipeline, colour.a));
    if (kept == 0) {
        return;
    }
    const uint64_t a = v.row.base + 2 * static_cast<uint64_t>(x);
    if (v.blend) {
        colour = blend(v.pipeline, colour, swap_bytes(load(v.image + a)));
    }
    if (v.dither) {
        colour = {dither(colour.r, thresholds), dither(colour.g, thresholds), dither(colour.b, thresholds), colour.a};
    }
    const Lanes stored = swap_bytes(words(colour));
    if (kept == all_kept) {
        store(v.image + a, stored);
        v.writes.wrote(a, width);
        return;
    }
    alignas(32) uint8_t bytes[2 * width];
    store(bytes, stored);
    for (int k = 0; k < width; ++k) {
        if ((kept >> (2 * k)) & 1) {
            std::memcpy(v.image + a + 2 * k, bytes + 2 * k, 2);
            v.writes.wrote(a + 2 * k, 1);
        }
    }
}

#if VORN_PIXEL_WIDTH == 16
// 64 bytes of TMEM as four 16-byte tables (in both halves of a register), so
// that sixteen texels in them are read with byte shuffles.
class TexelWindow {
public:
    static constexpr uint32_t bytes = 64;

    // Whether one window holds the texels ((c + add) ^ odd) & mask of all
    // column parts c from low to high (odd 0 or 4), and where it starts.
    static bool fits(uint32_t low, uint32_t high, uint32_t add, uint32_t mask, uint32_t& start) {
        const uint32_t first = (low + add) & ~7u;  // odd flips bit 2 only
        const uint32_t last = (high + add) | 7u;
        if (last > mask || last - first >= bytes) {
            return false;
        }
        start = std::min<uint32_t>(first, tmem_bytes - bytes);
        return true;
    }

    TexelWindow(const uint8_t* tmem, uint32_t start) : start_(splat(static_cast<int32_t>(start))) {
        for (int k = 0; k < 4; ++k) {
            tables_[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tmem + start + 16 * k)));
        }
    }

    // The RGBA 16 texels (host values) at even offsets inside the window.
    [[gnu::always_inline]] Lanes read(Lanes offsets) const {
        const Lanes at = sub(offsets, start_);
        // The low byte of a host value is the texel's second byte.
        const Lanes index = bit_or(add(at, splat(1)), _mm256_slli_epi16(at, 8));
        const auto table = [&](int k) { return _mm256_shuffle_epi8(tables_[k], index); };
        const Lanes bit4 = _mm256_slli_epi16(index, 3);  // each byte's bit 4 (which table of a pair) in its sign
        const Lanes bit5 = _mm256_slli_epi16(index, 2);  // and bit 5 (which pair)
        return _mm256_blendv_epi8(_mm256_blendv_epi8(table(0), table(1), bit4),
                                  _mm256_blendv_epi8(table(2), table(3), bit4), bit5);
    }

private:
    Lanes start_;
    Lanes tables_[4];
};

// The lowest and highest of n column parts.
inline void column_range(const uint16_t* parts, size_t n, uint32_t& low, uint32_t& high) {
    Lanes least = splat(0xFFFF);
    Lanes most = zero();
    for (size_t i = 0; i < n; i += width) {
        least = _mm256_min_epu16(least, load(parts + i));
        most = _mm256_max_epu16(most, load(parts + i));
    }
    alignas(32) uint16_t lows[width], highs[width];
    store(lows, least);
    store(highs, most);
    low = *std::min_element(lows, lows + width);
    high = *std::max_element(highs, highs + width);
}

// The row's n pixels from x0 on in one pass, when every texel they read lies
// in a window of TMEM for each texel row (the row's part and, filtering,
// its next); false (nothing drawn) otherwise.
template <bool Filter>
bool window_draw(const VectorRow& v, int32_t x0, size_t n, const TapMaker& maker, Lanes thresholds) {
    uint32_t low, high;
    column_range(v.sampler.column_field(TexelSampler::column_part, x0), n, low, high);
    if constexpr (Filter) {
        uint32_t next_low, next_high;
        column_range(v.sampler.column_field(TexelSampler::column_next, x0), n, next_low, next_high);
        low = std::min(low, next_low);
        high = std::max(high, next_high);
    }
    uint32_t part_start = 0, next_start = 0;
    if (!TexelWindow::fits(low, high, v.row_tap.part.add, v.source.mask, part_start) ||
        (Filter && !TexelWindow::fits(low, high, v.row_tap.next.add, v.source.mask, next_start))) {
        return false;
    }
    const TexelWindow part_row(v.source.tmem, part_start);
    const TexelWindow next_row(v.source.tmem, Filter ? next_start : part_start);
    for (size_t i = 0; i < n; i += width) {
        Corners c = maker.corners<Filter>(i);
        c.c00 = part_row.read(c.c00);
        if constexpr (Filter) {
            c.c10 = part_row.read(c.c10);
            c.c01 = next_row.read(c.c01);
            c.c11 = next_row.read(c.c11);
        }
        const Taps<Filter> t = maker.taps<Filter>(c);
        draw_pixels(v, x0 + static_cast<int32_t>(i), texel_colour<Filter>(t.value, t.weight), thresholds);
    }
    return true;
}
#endif

// The row's pixels from column x0 on, `width` at a time while all of them
// lie inside the image; returns the first column not drawn.
template <bool Filter>
int32_t draw(const VectorRow& v, int32_t x0) {
    const int32_t count = (std::min(v.row.xb, v.row.inside) - x0) & ~(width - 1);
    if (count <= 0) {
        return x0;
    }
    const auto n = static_cast<size_t>(count);
    constexpr int taps = Taps<Filter>::count;
    const TapMaker maker(v, x0);
    // Groups start at x0 + width * k, so every group has the same thresholds.
    const Lanes thresholds = dither_thresholds(v.thresholds, x0);
    if constexpr (width == 16) {
        if (window_draw<Filter>(v, x0, n, maker, thresholds)) {
            return x0 + count;
        }
    }
    // The offsets and weights of the whole stretch first, then the texels
    // read, then the pixels drawn: short loops of independent steps
    // instead of one long chain per group.
    v.scratch.resize(2 * taps * n);
    uint16_t* const texels = v.scratch.data();      // taps x n offsets, then words
    uint16_t* const weights = texels + taps * n;    // taps x n
    for (size_t i = 0; i < n; i += width) {
        const Taps<Filter> t = maker.taps<Filter>(maker.corners<Filter>(i));
        for (int k = 0; k < taps; ++k) {
            store(texels + k * n + i, t.value[k]);
            if constexpr (Filter) {
                store(weights + k * n + i, t.weight[k]);
            }
        }
    }
    for (size_t k = 0; k < taps * n; k += width) {
        uint16_t* const at = texels + k;
        for (int j = 0; j < width; ++j) {
            std::memcpy(&at[j], v.source.tmem + at[j], 2);
        }
    }
    for (size_t i = 0; i < n; i += width) {
        Lanes words[taps];
        Lanes weight[taps];
        for (int k = 0; k < taps; ++k) {
            words[k] = swap_bytes(load(texels + k * n + i));
            weight[k] = Filter ? load(weights + k * n + i) : zero();
        }
        draw_pixels(v, x0 + static_cast<int32_t>(i), texel_colour<Filter>(words, weight), thresholds);
    }
    return x0 + count;
}

}  // namespace vorn::gfx::VORN_PIXEL_NAMESPACE

#undef VORN_PIXEL_WIDTH
#undef VORN_PIXEL_NAMESPACE
