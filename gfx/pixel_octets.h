// Eight pixels of a row at once: each channel of the eight in the 16-bit
// lanes of its own SSE2 register, and the one-cycle stages on them. Every
// step computes what the one-pixel stages of pixel_lanes.h compute, lane by
// lane, in the same integer widths.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace vorn::gfx::octets {

using Lanes = __m128i;

// Red, green, blue and alpha of eight pixels.
struct Colours {
    Lanes r, g, b, a;
};

inline Lanes splat(int32_t value) { return _mm_set1_epi16(static_cast<int16_t>(value)); }

// Eight 16-bit words stored high byte first, as host values (and back).
inline Lanes swap_bytes(Lanes v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }

inline Lanes load_words(const uint8_t* bytes) {
    return swap_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

inline Lanes load(const uint16_t* values) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values)); }

// Where mask lanes are all ones `yes`, elsewhere `no`.
inline Lanes select(Lanes mask, Lanes yes, Lanes no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The five-bit fields of RGBA 5551 words (red, green, blue) and 255 or 0 for alpha.
inline Colours rgba16_fields(Lanes w) {
    const Lanes five = splat(31);
    return {_mm_srli_epi16(w, 11), _mm_and_si128(_mm_srli_epi16(w, 6), five), _mm_and_si128(_mm_srli_epi16(w, 1), five),
            _mm_and_si128(_mm_sub_epi16(_mm_setzero_si128(), _mm_and_si128(w, splat(1))), splat(255))};
}

// RGBA 5551 texels: c5 -> (c5 << 3) | (c5 >> 2).
inline Colours rgba16(Lanes w) {
    const Colours f = rgba16_fields(w);
    const auto expand = [](Lanes c) { return _mm_or_si128(_mm_slli_epi16(c, 3), _mm_srli_epi16(c, 2)); };
    return {expand(f.r), expand(f.g), expand(f.b), f.a};
}

// Framebuffer pixels: c5 << 3.
inline Colours rgba16_times8(Lanes w) {
    const Colours f = rgba16_fields(w);
    return {_mm_slli_epi16(f.r, 3), _mm_slli_epi16(f.g, 3), _mm_slli_epi16(f.b, 3), f.a};
}

// The three-point filter's (a*wa + b*wb + c*wc + 16) >> 5 per channel.
inline Colours weigh(const Colours& a, Lanes wa, const Colours& b, Lanes wb, const Colours& c, Lanes wc) {
    const auto one = [&](Lanes x, Lanes y, Lanes z) {
        const Lanes sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x, wa), _mm_mullo_epi16(y, wb)),
                                        _mm_add_epi16(_mm_mullo_epi16(z, wc), splat(16)));
        return _mm_srli_epi16(sum, 5);
    };
    return {one(a.r, b.r, c.r), one(a.g, b.g, c.g), one(a.b, b.b, c.b), one(a.a, b.a, c.a)};
}

// ((A - B) x C + D x 256 + 128) >> 8 clamped to 0 to 255, in 32 bits.
inline Lanes combine(Lanes a, Lanes b, Lanes c, Lanes d) {
    const Lanes difference = _mm_sub_epi16(a, b);
    const Lanes scale = splat(256);
    const Lanes round = _mm_set1_epi32(128);
    const Lanes low = _mm_madd_epi16(_mm_unpacklo_epi16(difference, d), _mm_unpacklo_epi16(c, scale));
    const Lanes high = _mm_madd_epi16(_mm_unpackhi_epi16(difference, d), _mm_unpackhi_epi16(c, scale));
    const Lanes sums = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, round), 8),
                                       _mm_srai_epi32(_mm_add_epi32(high, round), 8));
    return _mm_min_epi16(_mm_max_epi16(sums, _mm_setzero_si128()), splat(255));
}

// (P x pa + M x mb) >> 5, clamped to 255, with pa = a >> 3 and mb = (b >> 3) + 1.
inline Lanes mix(Lanes p, Lanes m, Lanes pa, Lanes mb) {
    const Lanes sum = _mm_add_epi16(_mm_mullo_epi16(p, pa), _mm_mullo_epi16(m, mb));
    return _mm_min_epi16(_mm_srli_epi16(sum, 5), splat(255));
}

// Channels whose low three bits exceed the threshold step up to the next multiple of 8 (at most 255).
inline Lanes dither(Lanes c, Lanes threshold) {
    const Lanes above = _mm_cmpgt_epi16(_mm_and_si128(c, splat(7)), threshold);
    const Lanes up = _mm_min_epi16(_mm_add_epi16(_mm_and_si128(c, splat(0xF8)), splat(8)), splat(255));
    return select(above, up, c);
}

// The RGBA 5551 words with the alpha bit set.
inline Lanes words(const Colours& c) {
    const Lanes red = _mm_slli_epi16(_mm_srli_epi16(c.r, 3), 11);
    const Lanes green = _mm_slli_epi16(_mm_srli_epi16(c.g, 3), 6);
    const Lanes blue = _mm_slli_epi16(_mm_srli_epi16(c.b, 3), 1);
    return _mm_or_si128(_mm_add_epi16(_mm_add_epi16(red, green), blue), splat(1));
}

}  // namespace vorn::gfx::octets
