// A rectangle's combiner, pixel test and blender in the eight-pixel form of
// pixel_octets.h, built once per rectangle when no stage can refuse a pixel.
#pragma once

#include "gfx/blender.h"
#include "gfx/combiner.h"
#include "gfx/pixel_octets.h"

namespace vorn::gfx {

class OctetPipeline {
public:
    OctetPipeline(const Combiner& combiner, const PixelTest& test, const Blender& blender);

    // Whether the stages can take eight pixels at once: nothing they
    // evaluate is refused.
    static bool suits(const Combiner& combiner, const PixelTest& test, const Dither& dither);

    [[gnu::always_inline]] octets::Colours combine(const octets::Colours& texel) const {
        const octets::Lanes values[5] = {texel.r, texel.g, texel.b, texel.a, _mm_setzero_si128()};
        const auto input = [&](int channel, int slot) {
            const Input& in = inputs_[channel][slot];
            return _mm_add_epi16(in.constant, values[in.index]);
        };
        const auto channel = [&](int c) {
            return octets::combine(input(c, 0), input(c, 1), input(c, 2), input(c, 3));
        };
        return {channel(0), channel(1), channel(2), channel(3)};
    }

    // All ones in the lanes of pixels that coverage and alpha compare keep.
    [[gnu::always_inline]] octets::Lanes passes(octets::Lanes alpha) const {
        octets::Lanes kept = _mm_cmpeq_epi16(alpha, alpha);
        if (coverage_times_alpha_) {
            kept = _mm_cmpgt_epi16(alpha, octets::splat(31));
        }
        if (alpha_compare_) {
            kept = _mm_andnot_si128(_mm_cmpgt_epi16(threshold_, alpha), kept);
        }
        return kept;
    }

    // The blended colour over the framebuffer words (the blender enabled);
    // alpha is left undefined, the pixel word does not use it.
    [[gnu::always_inline]] octets::Colours blend(const octets::Colours& combined, octets::Lanes framebuffer) const {
        const octets::Colours pixel = octets::rgba16_times8(framebuffer);
        const octets::Colours* sources[4] = {&combined, &pixel, &blend_colour_, &fog_};
        const octets::Lanes a = a_ == 0 ? combined.a : a_ == 1 ? fog_.a : _mm_setzero_si128();
        const octets::Lanes b = b_ == 0   ? _mm_sub_epi16(octets::splat(255), a)
                                : b_ == 1 ? pixel.a
                                : b_ == 2 ? octets::splat(255)
                                          : _mm_setzero_si128();
        const octets::Lanes pa = _mm_srai_epi16(a, 3);
        const octets::Lanes mb = _mm_add_epi16(_mm_srai_epi16(b, 3), octets::splat(1));
        const octets::Lanes opaque = _mm_cmpeq_epi16(a, octets::splat(255));
        const octets::Colours& p = *sources[p_];
        const octets::Colours& m = *sources[m_];
        const auto channel = [&](octets::Lanes pc, octets::Lanes mc) {
            return octets::select(opaque, pc, octets::mix(pc, mc, pa, mb));
        };
        return {channel(p.r, m.r), channel(p.g, m.g), channel(p.b, m.b), a};
    }

private:
    // constant + values[index]: the texel's red, green, blue, alpha or zero.
    struct Input {
        octets::Lanes constant;
        int index;
    };

    Input inputs_[4][4];  // by channel, then A, B, C, D
    bool coverage_times_alpha_;
    bool alpha_compare_;
    octets::Lanes threshold_;
    octets::Colours blend_colour_;
    octets::Colours fog_;
    uint32_t p_, a_, m_, b_;
};

}  // namespace vorn::gfx
