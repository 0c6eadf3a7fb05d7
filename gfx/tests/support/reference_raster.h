// A plain reference of the rasterizer's rules: every pixel of every
// rectangle worked out on its own from the texel functions of texels.h and
// texture_coordinates.h, the combiner's inputs evaluated lazily, the blender
// and dither by their formulas. Slow and simple; the rasterizer's kernels
// must draw the same bytes and refuse with the same message.
#pragma once

#include "gfx/draw_list.h"

namespace vorn::gfx::test {

// The image with every rectangle drawn, or the first refusal thrown.
std::vector<uint8_t> reference_render(const DrawList& list);

}  // namespace vorn::gfx::test
