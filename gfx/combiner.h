// The one-cycle colour and alpha combiner of a rectangle, decoded once from
// the combine command: each channel is (A - B) x C + D over the texel, the
// primitive and environment colours and constants. Inputs the renderer does
// not implement are refused only when a channel needs them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "gfx/draw_list.h"

namespace vorn::gfx {

// One input of a channel: constant + values[index], where values holds the
// texel's red, green, blue and alpha and a zero; or a refusal.
struct CombinerInput {
    int32_t constant = 0;
    uint8_t index = 4;
    const char* refusal = nullptr;  // thrown when the input is evaluated
};

class Combiner {
public:
    // `combine` holds both command words (the first in the upper half).
    Combiner(uint64_t combine, const Rgba& prim, const Rgba& env);

    // The combined colour and alpha of a texel (each 0 to 255); throws the
    // refusal of the first unimplemented input a channel needs.
    [[gnu::always_inline]] Rgba combine(const Rgba& texel) const {
        if (may_refuse_) {
            return combine_lazily(texel);
        }
        const std::array<int32_t, 5> values{texel.r, texel.g, texel.b, texel.a, 0};
        return {channel(channels_[0], values), channel(channels_[1], values), channel(channels_[2], values),
                channel(channels_[3], values)};
    }
    // Whether some input, when evaluated, is refused.
    bool may_refuse() const { return may_refuse_; }
    // Input `slot` (0 to 3: A, B, C, D) of channel `channel` (0 to 3).
    const CombinerInput& input(int channel, int slot) const {
        const Channel& ch = channels_[static_cast<size_t>(channel)];
        return slot == 0 ? ch.a : slot == 1 ? ch.b : slot == 2 ? ch.c : ch.d;
    }

private:
    struct Channel {
        CombinerInput a, b, c, d;
    };
    // With a zero factor this is D clamped, as the lazy evaluation gives.
    static int32_t channel(const Channel& ch, const std::array<int32_t, 5>& v) {
        const int32_t a = ch.a.constant + v[ch.a.index];
        const int32_t b = ch.b.constant + v[ch.b.index];
        const int32_t c = ch.c.constant + v[ch.c.index];
        const int32_t d = ch.d.constant + v[ch.d.index];
        return std::clamp(((a - b) * c + d * 256 + 128) >> 8, 0, 255);
    }
    Rgba combine_lazily(const Rgba& texel) const;
    int32_t lazy_channel(const Channel& ch, const std::array<int32_t, 5>& values) const;

    std::array<Channel, 4> channels_;       // red, green, blue, alpha
    const char* colour_refusal_ = nullptr;  // refused before any channel
    bool may_refuse_ = false;
};

}  // namespace vorn::gfx
