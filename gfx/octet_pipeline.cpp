#include "gfx/octet_pipeline.h"

namespace vorn::gfx {

namespace {

octets::Colours splat(const Rgba& c) {
    return {octets::splat(c.r), octets::splat(c.g), octets::splat(c.b), octets::splat(c.a)};
}

}  // namespace

OctetPipeline::OctetPipeline(const Combiner& combiner, const PixelTest& test, const Blender& blender)
    : coverage_times_alpha_(test.coverage_times_alpha()),
      alpha_compare_(test.alpha_compare()),
      threshold_(octets::splat(test.threshold())),
      blend_colour_(splat(blender.blend_colour())),
      fog_(splat(blender.fog())),
      p_(blender.p()),
      a_(blender.a()),
      m_(blender.m()),
      b_(blender.b()) {
    for (int channel = 0; channel < 4; ++channel) {
        for (int slot = 0; slot < 4; ++slot) {
            const CombinerInput& input = combiner.input(channel, slot);
            inputs_[channel][slot] = {octets::splat(input.constant), input.index};
        }
    }
}

bool OctetPipeline::suits(const Combiner& combiner, const PixelTest& test, const Dither& dither) {
    // The alpha threshold is compared in 16-bit lanes.
    return !combiner.may_refuse() && !dither.noise() && !(test.alpha_compare() && test.dithered_alpha()) &&
           test.threshold() >= -32768 && test.threshold() <= 32767;
}

}  // namespace vorn::gfx
