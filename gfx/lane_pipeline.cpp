/*
 * Turns a rectangle's combiner inputs into constants and lane masks, so that the per-pixel stages
 * add the selected texel channel without branching on it.
 */
#include "gfx/lane_pipeline.h"

namespace vorn::gfx {

LanePipeline::LanePipeline(const Combiner& combiner, const Blender& blender)
    : blend_colour_(lanes::from_rgba(blender.blend_colour())),
      fog_(lanes::from_rgba(blender.fog())),
      fog_alpha_(blender.fog().a),
      p_(blender.p()),
      a_(blender.a()),
      m_(blender.m()),
      b_(blender.b()) {
    for (int slot = 0; slot < 4; ++slot) {
        alignas(16) int16_t constant[8] = {}, same[8] = {}, alpha[8] = {};
        for (int channel = 0; channel < 4; ++channel) {
            // An index of 3 on red, green or blue sets the alpha mask, but on alpha itself it sets
            // only `same`, or the texel's alpha would be added twice.
            const CombinerInput& input = combiner.input(channel, slot);
            constant[channel] = static_cast<int16_t>(input.constant);
            same[channel] = input.index == channel ? -1 : 0;
            alpha[channel] = input.index == 3 && channel != 3 ? -1 : 0;
        }
        inputs_[slot] = {_mm_load_si128(reinterpret_cast<const __m128i*>(constant)),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(same)),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(alpha))};
    }
}

}  // namespace vorn::gfx
