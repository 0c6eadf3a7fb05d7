/*
 * Decodes a rectangle's other-mode words into flags, selectors and a table pointer in the
 * constructors, so the per-pixel methods need not unpack them again.
 */
#include "gfx/blender.h"


namespace vorn::gfx {

namespace {

constexpr uint32_t coverage_times_alpha_bit = 1u << 12;
constexpr uint32_t force_blend_bit = 1u << 14;
constexpr uint8_t magic_square[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
constexpr uint8_t bayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};

}  // namespace

PixelTest::PixelTest(const DrawRect& rect)
    : coverage_times_alpha_((rect.othermode_l & coverage_times_alpha_bit) != 0),
      alpha_compare_((rect.othermode_l & 1) != 0),
      dithered_alpha_((rect.othermode_l & 2) != 0),
      threshold_(rect.blend.a) {}

// Shifts bind before the mask, so each selector is 0 to 3 and can index the four inputs in blend.
Blender::Blender(const DrawRect& rect)
    : force_blend_((rect.othermode_l & force_blend_bit) != 0),
      p_(rect.othermode_l >> 30 & 3),
      a_(rect.othermode_l >> 26 & 3),
      m_(rect.othermode_l >> 22 & 3),
      b_(rect.othermode_l >> 18 & 3),
      blend_colour_(rect.blend),
      fog_(rect.fog) {}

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
    // Value 3 leaves the table null and noise off, so colours pass through apply unchanged.
    default:
        break;
    }
}

}  // namespace vorn::gfx
