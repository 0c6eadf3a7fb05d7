// Control over the renderer stand-in: a test replaces what render_software
// does. By default it returns a copy of the list's snapshot with no written
// ranges.
#pragma once

#include <functional>

#include "testing/gfx_stand_ins/graphics_output.h"

namespace vorn::testing::gfx {

using Renderer = std::function<vorn::gfx::RenderOutput(const vorn::gfx::DrawList& list,
                                                       const std::function<void()>& service,
                                                       vorn::gfx::RasterPool* pool)>;

void set_renderer(Renderer renderer);
// Back to the default.
void reset();

}  // namespace vorn::testing::gfx
