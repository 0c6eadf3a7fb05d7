/*
 * Repeats a rectangle's combiner, pixel test and blender constants across eight lanes, and decides
 * beforehand whether its pixels may take the vector path at all.
 */
#include "gfx/octet_pipeline.h"

namespace vorn::gfx {

namespace {

__m128i splat(int32_t value) { return _mm_set1_epi16(static_cast<int16_t>(value)); }

OctetPipeline::Colour splat(const Rgba& c) { return {splat(c.r), splat(c.g), splat(c.b), splat(c.a)}; }

}  // namespace

OctetPipeline::OctetPipeline(const Combiner& combiner, const PixelTest& test, const Blender& blender)
    : coverage_times_alpha(test.coverage_times_alpha()),
      alpha_compare(test.alpha_compare()),
      threshold(splat(test.threshold())),
      blend_colour(splat(blender.blend_colour())),
      fog(splat(blender.fog())),
      p(blender.p()),
      a(blender.a()),
      m(blender.m()),
      b(blender.b()) {
    for (int channel = 0; channel < 4; ++channel) {
        for (int slot = 0; slot < 4; ++slot) {
            const CombinerInput& input = combiner.input(channel, slot);
            inputs[channel][slot] = {splat(input.constant), input.index};
        }
    }
}

// Must hold before a pipeline is built: splat narrows the threshold to 16 bits, so 40000 would
// turn into -25536. Dithered alpha matters only under alpha compare, where the vector stage has
// one threshold for all its pixels.
bool OctetPipeline::suits(const Combiner& combiner, const PixelTest& test, const Dither& dither) {
    // The alpha threshold is compared in 16-bit lanes.
    return !combiner.may_refuse() && !dither.noise() && !(test.alpha_compare() && test.dithered_alpha()) &&
           test.threshold() >= -32768 && test.threshold() <= 32767;
}

}  // namespace vorn::gfx
