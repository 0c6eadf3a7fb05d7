#include "gfx/blender.h"

#include <algorithm>
#include <stdexcept>

namespace vorn::gfx {

namespace {

constexpr uint32_t coverage_times_alpha_bit = 1u << 12;
constexpr uint32_t force_blend_bit = 1u << 14;
constexpr uint8_t magic_square[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
constexpr uint8_t bayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};

// The framebuffer pixel's colour: each 5-bit channel times 8.
Rgba framebuffer_colour(uint16_t word) {
    return {(word >> 11 & 31) << 3, (word >> 6 & 31) << 3, (word >> 1 & 31) << 3, (word & 1) ? 255 : 0};
}

Rgba colour_input(uint32_t code, const Rgba& combined, const Rgba& framebuffer, const Rgba& blend, const Rgba& fog) {
    switch (code) {
    case 0:
        return combined;
    case 1:
        return framebuffer;
    case 2:
        return blend;
    default:
        return fog;
    }
}

int32_t mix(int32_t p, int32_t m, int32_t a, int32_t b) { return std::clamp((p * (a >> 3) + m * ((b >> 3) + 1)) >> 5, 0, 255); }

}  // namespace

PixelTest::PixelTest(const DrawRect& rect)
    : coverage_times_alpha_((rect.othermode_l & coverage_times_alpha_bit) != 0),
      alpha_compare_((rect.othermode_l & 1) != 0),
      dithered_alpha_((rect.othermode_l & 2) != 0),
      threshold_(rect.blend.a) {}

bool PixelTest::passes(int32_t alpha) const {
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

Blender::Blender(const DrawRect& rect)
    : force_blend_((rect.othermode_l & force_blend_bit) != 0),
      p_(rect.othermode_l >> 30 & 3),
      a_(rect.othermode_l >> 26 & 3),
      m_(rect.othermode_l >> 22 & 3),
      b_(rect.othermode_l >> 18 & 3),
      blend_colour_(rect.blend),
      fog_(rect.fog) {}

bool Blender::reads_framebuffer() const { return force_blend_ && (p_ == 1 || m_ == 1 || b_ == 1); }

Rgba Blender::blend(const Rgba& combined, uint16_t framebuffer) const {
    const Rgba pixel = framebuffer_colour(framebuffer);
    const Rgba p = colour_input(p_, combined, pixel, blend_colour_, fog_);
    const int32_t a = a_ == 0 ? combined.a : a_ == 1 ? fog_.a : 0;
    if (a == 255) {
        return p;
    }
    const Rgba m = colour_input(m_, combined, pixel, blend_colour_, fog_);
    const int32_t b = b_ == 0 ? 255 - a : b_ == 1 ? pixel.a : b_ == 2 ? 255 : 0;
    return {mix(p.r, m.r, a, b), mix(p.g, m.g, a, b), mix(p.b, m.b, a, b), p.a};
}

Dither::Dither(const DrawRect& rect) : table_(nullptr), noise_(false) {
    switch (rect.othermode_h >> 6 & 3) {
    case 0:
        table_ = magic_square;
        break;
    case 1:
        table_ = bayer;
        break;
    case 2:
        noise_ = true;
        break;
    default:
        break;
    }
}

Rgba Dither::apply(const Rgba& colour, int32_t x, int32_t y) const {
    if (noise_) {
        throw std::runtime_error("Noise RGB dither is unsupported");
    }
    if (table_ == nullptr) {
        return colour;
    }
    const int32_t d = table_[(y & 3) * 4 + (x & 3)];
    const auto step = [d](int32_t c) { return (c & 7) > d ? std::min((c & 0xF8) + 8, 255) : c; };
    return {step(colour.r), step(colour.g), step(colour.b), colour.a};
}

}  // namespace vorn::gfx
