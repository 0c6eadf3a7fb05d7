// A rectangle's combiner, pixel test and blender as the constants of the
// vector stages of pixel_vectors.h, built once per rectangle when no stage
// can refuse a pixel. Constants are kept in eight 16-bit lanes; the
// sixteen-pixel form repeats them in both halves.
#pragma once

#include <emmintrin.h>

#include "gfx/blender.h"
#include "gfx/combiner.h"

namespace vorn::gfx {

struct OctetPipeline {
    OctetPipeline(const Combiner& combiner, const PixelTest& test, const Blender& blender);

    // Whether the stages can take many pixels at once: nothing they
    // evaluate is refused.
    static bool suits(const Combiner& combiner, const PixelTest& test, const Dither& dither);

    // A combiner input: constant + the texel's red, green, blue, alpha or zero (index 0 to 4).
    struct Input {
        __m128i constant;
        int index;
    };
    struct Colour {
        __m128i r, g, b, a;
    };

    Input inputs[4][4];  // by channel, then A, B, C, D
    bool coverage_times_alpha;
    bool alpha_compare;
    __m128i threshold;
    Colour blend_colour;
    Colour fog;
    uint32_t p, a, m, b;
};

}  // namespace vorn::gfx
