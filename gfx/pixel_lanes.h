// One pixel's red, green, blue and alpha in the low four 16-bit lanes of an
// SSE2 register (part of every x86-64 processor), and the one-cycle stages on
// them: texel decode, three-point filter, combiner, blender, dither and the
// RGBA 5551 word. Every value stays within 16 bits; results equal the scalar
// stages of combiner.h, blender.h and texel_fetch.h.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "gfx/draw_list.h"

namespace vorn::gfx::lanes {

using Lanes = __m128i;

inline Lanes from_rgba(const Rgba& c) {
    return _mm_setr_epi16(static_cast<int16_t>(c.r), static_cast<int16_t>(c.g), static_cast<int16_t>(c.b),
                          static_cast<int16_t>(c.a), 0, 0, 0, 0);
}

inline Rgba to_rgba(Lanes v) {
    return {_mm_extract_epi16(v, 0), _mm_extract_epi16(v, 1), _mm_extract_epi16(v, 2), _mm_extract_epi16(v, 3)};
}

inline Lanes splat(int32_t value) { return _mm_set1_epi16(static_cast<int16_t>(value)); }

inline int32_t alpha(Lanes v) { return _mm_extract_epi16(v, 3); }

// The five-bit channels of an RGBA 5551 word times 8, and 255 or 0 for alpha.
inline Lanes rgba16_times8(uint32_t raw) {
    const Lanes word = splat(static_cast<int32_t>(raw));
    const Lanes fields = _mm_and_si128(word, _mm_setr_epi16(static_cast<int16_t>(0xF800), 0x07C0, 0x003E, 1, 0, 0, 0, 0));
    // Multiplying by 2^(16 - shift) and keeping the high half shifts each lane right.
    const Lanes five = _mm_mulhi_epu16(fields, _mm_setr_epi16(1 << 5, 1 << 10, static_cast<int16_t>(1 << 15), 0, 0, 0, 0, 0));
    const Lanes alpha = _mm_mullo_epi16(fields, _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 0));
    return _mm_or_si128(_mm_slli_epi16(five, 3), alpha);
}

// An RGBA 5551 word decoded as decode_rgba16 does: c5 -> (c5 << 3) | (c5 >> 2).
inline Lanes rgba16(uint32_t raw) {
    const Lanes times8 = rgba16_times8(raw);
    const Lanes low = _mm_and_si128(_mm_srli_epi16(times8, 5), _mm_setr_epi16(7, 7, 7, 0, 0, 0, 0, 0));
    return _mm_or_si128(times8, low);
}

// The three-point filter's weighted sum of three texels: (a*wa + b*wb + c*wc + 16) >> 5.
inline Lanes weigh(Lanes a, int32_t wa, Lanes b, int32_t wb, Lanes c, int32_t wc) {
    const Lanes sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, splat(wa)), _mm_mullo_epi16(b, splat(wb))),
                                    _mm_add_epi16(_mm_mullo_epi16(c, splat(wc)), splat(16)));
    return _mm_srli_epi16(sum, 5);
}

// One combiner input for the four channels: constant + (texel & same) + (texel alpha & alpha).
struct Input {
    Lanes constant;
    Lanes same;   // all ones where the channel's own texel channel is added
    Lanes alpha;  // all ones where the texel's alpha is added
};

inline Lanes input(const Input& in, Lanes texel, Lanes texel_alpha) {
    return _mm_add_epi16(in.constant, _mm_add_epi16(_mm_and_si128(texel, in.same), _mm_and_si128(texel_alpha, in.alpha)));
}

// ((A - B) x C + D x 256 + 128) >> 8 per channel, clamped to 0 to 255.
inline Lanes combine(const Input& a, const Input& b, const Input& c, const Input& d, Lanes texel) {
    const Lanes texel_alpha = _mm_shufflelo_epi16(texel, _MM_SHUFFLE(3, 3, 3, 3));
    const Lanes difference = _mm_sub_epi16(input(a, texel, texel_alpha), input(b, texel, texel_alpha));
    const Lanes pairs = _mm_unpacklo_epi16(difference, input(d, texel, texel_alpha));
    const Lanes factors = _mm_unpacklo_epi16(input(c, texel, texel_alpha), splat(256));
    const Lanes sums = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, factors), _mm_set1_epi32(128)), 8);
    const Lanes narrowed = _mm_packs_epi32(sums, _mm_setzero_si128());
    return _mm_min_epi16(_mm_max_epi16(narrowed, _mm_setzero_si128()), splat(255));
}

// (P x (a >> 3) + M x ((b >> 3) + 1)) >> 5, clamped to 255.
inline Lanes mix(Lanes p, Lanes m, int32_t a, int32_t b) {
    const Lanes sum = _mm_add_epi16(_mm_mullo_epi16(p, splat(a >> 3)), _mm_mullo_epi16(m, splat((b >> 3) + 1)));
    return _mm_min_epi16(_mm_srli_epi16(sum, 5), splat(255));
}

// Channels whose low three bits exceed the threshold step up to the next multiple of 8 (at most 255).
inline Lanes dither(Lanes c, Lanes threshold) {
    const Lanes above = _mm_cmpgt_epi16(_mm_and_si128(c, splat(7)), threshold);
    const Lanes up = _mm_min_epi16(_mm_add_epi16(_mm_and_si128(c, splat(0xF8)), splat(8)), splat(255));
    return _mm_or_si128(_mm_and_si128(above, up), _mm_andnot_si128(above, c));
}

// The RGBA 5551 word with the alpha bit set.
inline uint16_t word(Lanes c) {
    const Lanes five = _mm_srli_epi16(c, 3);
    const Lanes parts = _mm_madd_epi16(five, _mm_setr_epi16(2048, 64, 2, 0, 0, 0, 0, 0));
    const Lanes both = _mm_add_epi32(parts, _mm_shuffle_epi32(parts, _MM_SHUFFLE(1, 1, 1, 1)));
    return static_cast<uint16_t>(_mm_cvtsi128_si32(both) | 1);
}

}  // namespace vorn::gfx::lanes
