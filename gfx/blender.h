// The stages after the combiner, decoded once per rectangle from its other
// modes: coverage and alpha compare, the blender (with framebuffer reads),
// RGB dither and the RGBA 5551 pixel word.
#pragma once

#include <cstdint>

#include "gfx/draw_list.h"

namespace vorn::gfx {

// The 16-bit pixel of a colour: 5 bits per channel (each clamped to 0 to
// 255 first) and the alpha bit.
inline uint16_t pixel_word(const Rgba& colour, bool alpha_bit) {
    const auto five = [](int32_t c) { return static_cast<uint32_t>(c < 0 ? 0 : c > 255 ? 255 : c) >> 3; };
    return static_cast<uint16_t>(five(colour.r) << 11 | five(colour.g) << 6 | five(colour.b) << 1 |
                                 (alpha_bit ? 1 : 0));
}

// Whether a combined pixel is written at all (coverage times alpha, alpha
// compare against the blend colour's alpha).
class PixelTest {
public:
    explicit PixelTest(const DrawRect& rect);
    // Throws for dithered alpha compare.
    bool passes(int32_t alpha) const;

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
    bool reads_framebuffer() const;
    // The blended colour of a combined pixel over the framebuffer word.
    Rgba blend(const Rgba& combined, uint16_t framebuffer) const;

private:
    bool force_blend_;
    uint32_t p_, a_, m_, b_;
    Rgba blend_colour_;
    Rgba fog_;
};

class Dither {
public:
    explicit Dither(const DrawRect& rect);
    // The colour dithered at pixel (x, y); throws for noise dither.
    Rgba apply(const Rgba& colour, int32_t x, int32_t y) const;

private:
    const uint8_t* table_;  // null: no dither
    bool noise_;
};

}  // namespace vorn::gfx
