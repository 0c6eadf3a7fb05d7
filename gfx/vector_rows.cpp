// The eight-pixel loop on SSE2, and the choice of path.
#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gfx/vector_rows.h"
#include "platform/cpu_features.h"

// Both macros must be defined before the include below, which supplies the sse2::draw that
// draw_octets forwards to; vector_rows_avx2.cpp repeats the pattern with 16 and avx2.
#define VORN_PIXEL_WIDTH 8
#define VORN_PIXEL_NAMESPACE sse2
#include "gfx/vector_row_loop.h"

namespace vorn::gfx {

template <bool Filter>
int32_t draw_octets(const VectorRow& row, int32_t x) {
    return sse2::draw<Filter>(row, x);
}
// The template's body is visible only in this file, so other units can link only against these two
// instantiations.
template int32_t draw_octets<false>(const VectorRow& row, int32_t x);
template int32_t draw_octets<true>(const VectorRow& row, int32_t x);

namespace {

// The processor is probed on the first call, even when that call comes from use_vector_path, whose
// store then replaces the result.
std::atomic<VectorPath>& chosen_path() {
    static std::atomic<VectorPath> path{vector_path_available(VectorPath::avx2) ? VectorPath::avx2 : VectorPath::sse2};
    return path;
}

}  // namespace

bool vector_path_available(VectorPath path) { return path == VectorPath::sse2 || vorn::platform::has_avx2(); }

VectorPath vector_path() { return chosen_path().load(std::memory_order_relaxed); }

void use_vector_path(VectorPath path) { chosen_path().store(path, std::memory_order_relaxed); }

}  // namespace vorn::gfx
