// Scenes drawn with every mode the renderer supports, for the golden images
// and the band tests: three 64 x 48 scenes (copy formats, one-cycle
// combiner, blender and dither, backgrounds) and one 320 x 240 frame with a
// scaled background, colour-indexed tiles, sprites, text-like rectangles
// and a translucent box. Textures are made procedurally.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gfx/tests/support/scene.h"

namespace vorn::gfx::test {

struct GoldenScene {
    const char* name;
    uint32_t width;
    uint32_t height;
    std::function<void(Scene&)> build;  // writes the list, its data and the end command
};

const std::vector<GoldenScene>& golden_scenes();

// The target's pixels of a rendered scene as RGBA.
std::vector<uint8_t> scene_pixels(const GoldenScene& scene, const RenderOutput& output);

}  // namespace vorn::gfx::test
