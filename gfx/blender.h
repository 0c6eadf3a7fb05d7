// The stages after the combiner, decoded once per rectangle from its other
// modes: coverage and alpha compare, the blender (with framebuffer reads),
// RGB dither and the RGBA 5551 pixel word.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "gfx/draw_list.h"

namespace vorn::gfx {

// The 16-bit pixel of a colour: 5 bits per channel (each clamped to 0 to
// 255 first) and the alpha bit.
inline uint16_t pixel_word(const Rgba& colour, bool alpha_bit) {
    const auto five = [](int32_t c) { return static_cast<uint32_t>(std::clamp(c, 0, 255)) >> 3; };
    return static_cast<uint16_t>(five(colour.r) << 11 | five(colour.g) << 6 | five(colour.b) << 1 |
                                 (alpha_bit ? 1 : 0));
}

// Whether a combined pixel is written at all (coverage times alpha, alpha
// compare against the blend colour's alpha).
class PixelTest {
public:
    explicit PixelTest(const DrawRect& rect);
    // Throws for dithered alpha compare.
    bool passes(int32_t alpha) const {
        if (coverage_times_alpha_ && alpha <= 31) {
            return false;
        }
        if (alpha_compare_) {
            if (dithered_alpha_) {
                throw std::runtime_error("Dithered alpha compare requires deterministic noise state");
            }
            return alpha >= threshold_;
        }
        return true;
    }
    bool coverage_times_alpha() const { return coverage_times_alpha_; }
    bool alpha_compare() const { return alpha_compare_; }
    bool dithered_alpha() const { return dithered_alpha_; }
    int32_t threshold() const { return threshold_; }

private:
    bool coverage_times_alpha_;
    bool alpha_compare_;
    bool dithered_alpha_;
    int32_t threshold_;
};

class Blender {
public:
    explicit Blender(const DrawRect& rect);

    bool enabled() const { return force_blend_; }
    // Whether the result depends on the pixel already in the framebuffer.
    bool reads_framebuffer() const { return force_blend_ && (p_ == 1 || m_ == 1 || b_ == 1); }

    // The blended colour of a combined pixel over the framebuffer word.
    [[gnu::always_inline]] Rgba blend(const Rgba& combined, uint16_t framebuffer) const {
        const Rgba pixel{(framebuffer >> 11 & 31) << 3, (framebuffer >> 6 & 31) << 3, (framebuffer >> 1 & 31) << 3,
                         (framebuffer & 1) ? 255 : 0};
        const Rgba* inputs[4] = {&combined, &pixel, &blend_colour_, &fog_};
        const Rgba& p = *inputs[p_];
        const int32_t a = a_ == 0 ? combined.a : a_ == 1 ? fog_.a : 0;
        if (a == 255) {
            return p;
        }
        const Rgba& m = *inputs[m_];
        const int32_t b = b_ == 0 ? 255 - a : b_ == 1 ? pixel.a : b_ == 2 ? 255 : 0;
        const int32_t pa = a >> 3;
        const int32_t mb = (b >> 3) + 1;
        const auto mix = [&](int32_t pc, int32_t mc) { return std::clamp((pc * pa + mc * mb) >> 5, 0, 255); };
        return {mix(p.r, m.r), mix(p.g, m.g), mix(p.b, m.b), p.a};
    }

    uint32_t p() const { return p_; }
    uint32_t a() const { return a_; }
    uint32_t m() const { return m_; }
    uint32_t b() const { return b_; }
    const Rgba& blend_colour() const { return blend_colour_; }
    const Rgba& fog() const { return fog_; }

private:
    bool force_blend_;
    uint32_t p_, a_, m_, b_;
    Rgba blend_colour_;
    Rgba fog_;
};

class Dither {
public:
    explicit Dither(const DrawRect& rect);

    bool noise() const { return noise_; }
    bool enabled() const { return table_ != nullptr; }
    // The thresholds of row y for columns with x & 3 = 0 to 3.
    void row_thresholds(int32_t y, int32_t thresholds[4]) const {
        for (int32_t k = 0; k < 4; ++k) {
            thresholds[k] = table_ != nullptr ? table_[(y & 3) * 4 + k] : 7;
        }
    }
    // A colour dithered by a threshold (7 leaves it alone).
    static Rgba apply(const Rgba& colour, int32_t threshold) {
        const auto step = [threshold](int32_t c) { return (c & 7) > threshold ? std::min((c & 0xF8) + 8, 255) : c; };
        return {step(colour.r), step(colour.g), step(colour.b), colour.a};
    }
    // The colour dithered at pixel (x, y); throws for noise dither.
    Rgba apply(const Rgba& colour, int32_t x, int32_t y) const {
        if (noise_) {
            throw std::runtime_error("Noise RGB dither is unsupported");
        }
        return table_ == nullptr ? colour : apply(colour, table_[(y & 3) * 4 + (x & 3)]);
    }

private:
    const uint8_t* table_;  // null: no dither
    bool noise_;
};

}  // namespace vorn::gfx
