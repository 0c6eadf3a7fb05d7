// The sixteen-pixel loop on AVX2. Only the loop is compiled for AVX2: what
// it shares with the rest (headers, templates it calls) is read before the
// target pragma, so no shared inline code gets AVX2 instructions.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "gfx/vector_rows.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#define VORN_PIXEL_WIDTH 16
#define VORN_PIXEL_NAMESPACE avx2
#include "gfx/vector_row_loop.h"

namespace vorn::gfx {

template <bool Filter>
int32_t draw_sixteens(const VectorRow& row, int32_t x) {
    return avx2::draw<Filter>(row, x);
}
template int32_t draw_sixteens<false>(const VectorRow& row, int32_t x);
template int32_t draw_sixteens<true>(const VectorRow& row, int32_t x);

}  // namespace vorn::gfx

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
