// The software renderer's interface as the session uses it: render_software
// and its raster pool. The rasterizer is not in the graphics library yet;
// until it is, these declarations and the definitions beside them stand in
// for it, and tests choose what the renderer returns.
#pragma once

#include <functional>

#include "gfx/draw_list.h"

namespace vorn::gfx {

// Helper threads that rasterize bands together with the calling thread.
class RasterPool {
public:
    explicit RasterPool(unsigned helpers);
    ~RasterPool();
    RasterPool(const RasterPool&) = delete;
    RasterPool& operator=(const RasterPool&) = delete;

    static unsigned default_helpers();
    unsigned helpers() const { return helpers_; }

private:
    unsigned helpers_;
};

// Rasterizes into a copy of the list's snapshot.
RenderOutput render_software(const DrawList& list, const std::function<void()>& service, RasterPool* pool);

}  // namespace vorn::gfx
