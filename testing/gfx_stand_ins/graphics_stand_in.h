// Control over the graphics stand-ins: a test replaces what the interpreter
// and the renderer do. By default the interpreter keeps a copy of the
// snapshot and draws nothing, and the renderer returns a copy of that
// snapshot with no written ranges.
#pragma once

#include <functional>

#include "testing/gfx_stand_ins/graphics_output.h"

namespace vorn::testing::gfx {

using Interpreter = std::function<vorn::gfx::DrawList(const vorn::gfx::RdramView& rdram, uint32_t address,
                                                      const std::function<void()>& service)>;
using Renderer = std::function<vorn::gfx::RenderOutput(const vorn::gfx::DrawList& list,
                                                       const std::function<void()>& service,
                                                       vorn::gfx::RasterPool* pool)>;

void set_interpreter(Interpreter interpreter);
void set_renderer(Renderer renderer);
// Back to the defaults.
void reset();

}  // namespace vorn::testing::gfx
