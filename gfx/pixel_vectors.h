// Pixels of a row VORN_PIXEL_WIDTH at a time (8 in SSE2 registers, 16 in
// AVX2 ones): each channel of the pixels in the 16-bit lanes of its own
// register, and the one-cycle stages on them. Every step computes what the
// one-pixel stages of pixel_lanes.h compute, lane by lane, in the same
// integer widths.
//
// Included once per instruction set, into namespace VORN_PIXEL_NAMESPACE
// (for AVX2 under a target pragma), so there is no include guard; what it
// uses is included before, so that nothing shared is compiled for the wider
// set. The 256-bit unpack and pack steps work within each 128-bit half,
// which keeps the lanes in order wherever they are paired up.

#if VORN_PIXEL_WIDTH == 16
#define VORN_LANES(op) _mm256_##op
#define VORN_BITS(op) _mm256_##op##_si256
#else
#define VORN_LANES(op) _mm_##op
#define VORN_BITS(op) _mm_##op##_si128
#endif

namespace vorn::gfx::VORN_PIXEL_NAMESPACE {

#if VORN_PIXEL_WIDTH == 16
using Lanes = __m256i;
// A constant of the eight-lane pipeline in both halves.
inline Lanes widen(const __m128i& eight) { return _mm256_broadcastsi128_si256(eight); }
#else
using Lanes = __m128i;
inline Lanes widen(const __m128i& eight) { return eight; }
#endif
inline constexpr int width = VORN_PIXEL_WIDTH;
// The movemask of lanes that are all ones.
inline constexpr uint32_t all_kept = width == 16 ? 0xFFFFFFFFu : 0xFFFFu;

// Red, green, blue and alpha of `width` pixels.
struct Colours {
    Lanes r, g, b, a;
};

inline Lanes splat(int32_t value) { return VORN_LANES(set1_epi16)(static_cast<int16_t>(value)); }
inline Lanes zero() { return VORN_BITS(setzero)(); }
inline Lanes load(const void* from) { return VORN_BITS(loadu)(static_cast<const Lanes*>(from)); }
inline void store(void* to, Lanes v) { VORN_BITS(storeu)(static_cast<Lanes*>(to), v); }
inline uint32_t byte_mask(Lanes v) { return static_cast<uint32_t>(VORN_LANES(movemask_epi8)(v)); }
inline Lanes add(Lanes a, Lanes b) { return VORN_LANES(add_epi16)(a, b); }
inline Lanes sub(Lanes a, Lanes b) { return VORN_LANES(sub_epi16)(a, b); }
inline Lanes less(Lanes a, Lanes b) { return VORN_LANES(cmpgt_epi16)(b, a); }
inline Lanes bit_and(Lanes a, Lanes b) { return VORN_BITS(and)(a, b); }
inline Lanes bit_or(Lanes a, Lanes b) { return VORN_BITS(or)(a, b); }
inline Lanes bit_xor(Lanes a, Lanes b) { return VORN_BITS(xor)(a, b); }

// Words stored high byte first, as host values (and back).
inline Lanes swap_bytes(Lanes v) { return VORN_BITS(or)(VORN_LANES(slli_epi16)(v, 8), VORN_LANES(srli_epi16)(v, 8)); }

// Where mask lanes are all ones `yes`, elsewhere `no`.
inline Lanes select(Lanes mask, Lanes yes, Lanes no) {
    return VORN_BITS(or)(VORN_BITS(and)(mask, yes), VORN_BITS(andnot)(mask, no));
}

// The five-bit fields of RGBA 5551 words (red, green, blue) and 255 or 0 for alpha.
inline Colours rgba16_fields(Lanes w) {
    const Lanes five = splat(31);
    const Lanes alpha = VORN_BITS(and)(VORN_LANES(sub_epi16)(zero(), VORN_BITS(and)(w, splat(1))), splat(255));
    return {VORN_LANES(srli_epi16)(w, 11), VORN_BITS(and)(VORN_LANES(srli_epi16)(w, 6), five),
            VORN_BITS(and)(VORN_LANES(srli_epi16)(w, 1), five), alpha};
}

// A five-bit field as eight bits: c5 -> (c5 << 3) | (c5 >> 2).
inline Lanes expand(Lanes c) { return VORN_BITS(or)(VORN_LANES(slli_epi16)(c, 3), VORN_LANES(srli_epi16)(c, 2)); }

// RGBA 5551 texels.
inline Colours rgba16(Lanes w) {
    const Colours f = rgba16_fields(w);
    return {expand(f.r), expand(f.g), expand(f.b), f.a};
}

// Framebuffer pixels: c5 << 3.
inline Colours rgba16_times8(Lanes w) {
    const Colours f = rgba16_fields(w);
    return {VORN_LANES(slli_epi16)(f.r, 3), VORN_LANES(slli_epi16)(f.g, 3), VORN_LANES(slli_epi16)(f.b, 3), f.a};
}

// The three-point filter's (a*wa + b*wb + c*wc + 16) >> 5 per channel.
inline Colours weigh(const Colours& a, Lanes wa, const Colours& b, Lanes wb, const Colours& c, Lanes wc) {
    const auto one = [&](Lanes x, Lanes y, Lanes z) {
        const Lanes sum =
            VORN_LANES(add_epi16)(VORN_LANES(add_epi16)(VORN_LANES(mullo_epi16)(x, wa), VORN_LANES(mullo_epi16)(y, wb)),
                                  VORN_LANES(add_epi16)(VORN_LANES(mullo_epi16)(z, wc), splat(16)));
        return VORN_LANES(srli_epi16)(sum, 5);
    };
    return {one(a.r, b.r, c.r), one(a.g, b.g, c.g), one(a.b, b.b, c.b), one(a.a, b.a, c.a)};
}

// ((A - B) x C + D x 256 + 128) >> 8 clamped to 0 to 255, in 32 bits.
inline Lanes combine(Lanes a, Lanes b, Lanes c, Lanes d) {
    const Lanes difference = VORN_LANES(sub_epi16)(a, b);
    const Lanes scale = splat(256);
    const Lanes round = VORN_LANES(set1_epi32)(128);
    const auto half = [&](Lanes pairs, Lanes factors) {
        return VORN_LANES(srai_epi32)(VORN_LANES(add_epi32)(VORN_LANES(madd_epi16)(pairs, factors), round), 8);
    };
    const Lanes low = half(VORN_LANES(unpacklo_epi16)(difference, d), VORN_LANES(unpacklo_epi16)(c, scale));
    const Lanes high = half(VORN_LANES(unpackhi_epi16)(difference, d), VORN_LANES(unpackhi_epi16)(c, scale));
    return VORN_LANES(min_epi16)(VORN_LANES(max_epi16)(VORN_LANES(packs_epi32)(low, high), zero()), splat(255));
}

// (P x pa + M x mb) >> 5, clamped to 255, with pa = a >> 3 and mb = (b >> 3) + 1.
inline Lanes mix(Lanes p, Lanes m, Lanes pa, Lanes mb) {
    const Lanes sum = VORN_LANES(add_epi16)(VORN_LANES(mullo_epi16)(p, pa), VORN_LANES(mullo_epi16)(m, mb));
    return VORN_LANES(min_epi16)(VORN_LANES(srli_epi16)(sum, 5), splat(255));
}

// Channels whose low three bits exceed the threshold step up to the next multiple of 8 (at most 255).
inline Lanes dither(Lanes c, Lanes threshold) {
    const Lanes above = VORN_LANES(cmpgt_epi16)(VORN_BITS(and)(c, splat(7)), threshold);
    const Lanes up = VORN_LANES(min_epi16)(VORN_LANES(add_epi16)(VORN_BITS(and)(c, splat(0xF8)), splat(8)), splat(255));
    return select(above, up, c);
}

// The RGBA 5551 words with the alpha bit set.
inline Lanes words(const Colours& c) {
    const Lanes red = VORN_LANES(slli_epi16)(VORN_LANES(srli_epi16)(c.r, 3), 11);
    const Lanes green = VORN_LANES(slli_epi16)(VORN_LANES(srli_epi16)(c.g, 3), 6);
    const Lanes blue = VORN_LANES(slli_epi16)(VORN_LANES(srli_epi16)(c.b, 3), 1);
    return VORN_BITS(or)(VORN_LANES(add_epi16)(VORN_LANES(add_epi16)(red, green), blue), splat(1));
}

// Each lane's threshold of a row's four dither thresholds, for pixels from
// column x on (and from x + width on, and so on).
inline Lanes dither_thresholds(const int32_t row[4], int32_t x) {
    alignas(32) int16_t lanes[width];
    for (int k = 0; k < width; ++k) {
        lanes[k] = static_cast<int16_t>(row[(x + k) & 3]);
    }
    return load(lanes);
}

inline Colours widen(const OctetPipeline::Colour& c) { return {widen(c.r), widen(c.g), widen(c.b), widen(c.a)}; }

// The rectangle's combiner on the texels.
[[gnu::always_inline]] inline Colours combine(const OctetPipeline& pipeline, const Colours& texel) {
    const Lanes values[5] = {texel.r, texel.g, texel.b, texel.a, zero()};
    const auto input = [&](int channel, int slot) {
        const OctetPipeline::Input& in = pipeline.inputs[channel][slot];
        return VORN_LANES(add_epi16)(widen(in.constant), values[in.index]);
    };
    const auto channel = [&](int c) { return combine(input(c, 0), input(c, 1), input(c, 2), input(c, 3)); };
    return {channel(0), channel(1), channel(2), channel(3)};
}

// All ones in the lanes of pixels that coverage and alpha compare keep.
[[gnu::always_inline]] inline Lanes passes(const OctetPipeline& pipeline, Lanes alpha) {
    Lanes kept = VORN_LANES(cmpeq_epi16)(alpha, alpha);
    if (pipeline.coverage_times_alpha) {
        kept = VORN_LANES(cmpgt_epi16)(alpha, splat(31));
    }
    if (pipeline.alpha_compare) {
        kept = VORN_BITS(andnot)(VORN_LANES(cmpgt_epi16)(widen(pipeline.threshold), alpha), kept);
    }
    return kept;
}

// The blended colour over the framebuffer words (the blender enabled);
// alpha is left undefined, the pixel word does not use it.
[[gnu::always_inline]] inline Colours blend(const OctetPipeline& pipeline, const Colours& combined, Lanes framebuffer) {
    const Colours pixel = rgba16_times8(framebuffer);
    const Colours blend_colour = widen(pipeline.blend_colour);
    const Colours fog = widen(pipeline.fog);
    const Colours* sources[4] = {&combined, &pixel, &blend_colour, &fog};
    const Lanes a = pipeline.a == 0 ? combined.a : pipeline.a == 1 ? fog.a : zero();
    const Lanes b = pipeline.b == 0   ? VORN_LANES(sub_epi16)(splat(255), a)
                    : pipeline.b == 1 ? pixel.a
                    : pipeline.b == 2 ? splat(255)
                                      : zero();
    const Lanes pa = VORN_LANES(srai_epi16)(a, 3);
    const Lanes mb = VORN_LANES(add_epi16)(VORN_LANES(srai_epi16)(b, 3), splat(1));
    const Lanes opaque = VORN_LANES(cmpeq_epi16)(a, splat(255));
    const Colours& p = *sources[pipeline.p];
    const Colours& m = *sources[pipeline.m];
    const auto channel = [&](Lanes pc, Lanes mc) { return select(opaque, pc, mix(pc, mc, pa, mb)); };
    return {channel(p.r, m.r), channel(p.g, m.g), channel(p.b, m.b), a};
}

}  // namespace vorn::gfx::VORN_PIXEL_NAMESPACE

#undef VORN_LANES
#undef VORN_BITS
