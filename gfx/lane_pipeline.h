// A rectangle's combiner and blender in the lane form of pixel_lanes.h,
// built once per rectangle for combiners that refuse nothing.
#pragma once

#include "gfx/blender.h"
#include "gfx/combiner.h"
#include "gfx/pixel_lanes.h"

namespace vorn::gfx {

class LanePipeline {
public:
    LanePipeline(const Combiner& combiner, const Blender& blender);

    [[gnu::always_inline]] lanes::Lanes combine(lanes::Lanes texel) const {
        return lanes::combine(inputs_[0], inputs_[1], inputs_[2], inputs_[3], texel);
    }

    // The blended colour over the framebuffer word (the blender enabled).
    [[gnu::always_inline]] lanes::Lanes blend(lanes::Lanes combined, uint16_t framebuffer) const {
        const lanes::Lanes pixel = lanes::rgba16_times8(framebuffer);
        const lanes::Lanes sources[4] = {combined, pixel, blend_colour_, fog_};
        const int32_t a = a_ == 0 ? lanes::alpha(combined) : a_ == 1 ? fog_alpha_ : 0;
        if (a == 255) {
            return sources[p_];
        }
        const int32_t b = b_ == 0 ? 255 - a : b_ == 1 ? lanes::alpha(pixel) : b_ == 2 ? 255 : 0;
        return lanes::mix(sources[p_], sources[m_], a, b);
    }

private:
    lanes::Input inputs_[4];  // A, B, C, D
    lanes::Lanes blend_colour_;
    lanes::Lanes fog_;
    int32_t fog_alpha_;
    uint32_t p_, a_, m_, b_;
};

}  // namespace vorn::gfx
