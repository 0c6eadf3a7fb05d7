// One-cycle rows of RGBA 16 texels many pixels at a time (rect_kernels.cpp
// and vector_row_loop.h), on SSE2 and, where the processor has it, AVX2.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/octet_pipeline.h"
#include "gfx/rect_raster.h"
#include "gfx/row_writes.h"

namespace vorn::gfx {

// What a row's vector loop reads and where it draws.
struct VectorRow {
    const OctetPipeline& pipeline;
    const TexelSource& source;
    const TexelSampler& sampler;
    const TexelTap& row_tap;
    const RowSpan& row;
    uint8_t* image;
    RowWrites& writes;
    bool blend;
    bool dither;
    const int32_t* thresholds;       // the row's four dither thresholds
    std::vector<uint16_t>& scratch;  // texel addresses and filter weights
};

// Draw the row's pixels from column x on, eight (sixteen) at a time while
// all of them lie inside the image; return the first column not drawn.
template <bool Filter>
int32_t draw_octets(const VectorRow& row, int32_t x);
template <bool Filter>
int32_t draw_sixteens(const VectorRow& row, int32_t x);  // only where vector_path_available(VectorPath::avx2)

enum class VectorPath { sse2, avx2 };

bool vector_path_available(VectorPath path);
// The widest path the processor runs, unless use_vector_path chose another.
VectorPath vector_path();
// Rectangles set up from now on draw on `path` (an available one), so that
// tests can hold each path to the per-pixel rules.
void use_vector_path(VectorPath path);

}  // namespace vorn::gfx
