// The one-cycle colour and alpha combiner of a rectangle, decoded once from
// the combine command: each channel is (A - B) x C + D over the texel, the
// primitive and environment colours and constants. Inputs the renderer does
// not implement are refused only when a channel needs them.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/draw_list.h"

namespace vorn::gfx {

// One input of a channel: a constant, or one of the texel's channels, or a refusal.
struct CombinerInput {
    int32_t constant = 0;
    int8_t texel_channel = -1;      // 0 to 3 reads r, g, b or a of the texel
    const char* refusal = nullptr;  // thrown when the input is evaluated
};

class Combiner {
public:
    // `combine` holds both command words (the first in the upper half).
    Combiner(uint64_t combine, const Rgba& prim, const Rgba& env);

    // The combined colour and alpha of a texel (each 0 to 255); throws the
    // refusal of the first unimplemented input a channel needs.
    Rgba combine(const Rgba& texel) const;
    // Whether any input reads the texel.
    bool reads_texel() const;

private:
    struct Channel {
        CombinerInput a, b, c, d;
    };
    int32_t channel(const Channel& ch, const std::array<int32_t, 4>& texel) const;

    std::array<Channel, 4> channels_;  // red, green, blue, alpha
    const char* colour_refusal_ = nullptr;  // refused before any channel
};

}  // namespace vorn::gfx
