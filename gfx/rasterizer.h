// The software rasterizer: draws the rectangles of a draw list into a copy
// of its memory image, writing only the pixels whose bytes lie in one band
// of byte offsets. A band's output does not depend on the thread that draws
// it or on the other bands; all bands together draw what one unbounded band
// draws. Failures are recorded in the band, never thrown.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "gfx/draw_list.h"

namespace vorn::gfx {

inline constexpr uint64_t unbounded_band_end = ~uint64_t{0};
inline constexpr uint32_t no_failure = 0xFFFFFFFF;

// One band of a render and what drawing it produced.
struct BandResult {
    uint64_t start = 0;  // the band is the bytes start <= a < end
    uint64_t end = unbounded_band_end;
    std::vector<WriteRange> writes;  // in write order, adjacent writes coalesced
    uint64_t pixels = 0;             // pixel writes
    std::exception_ptr error;        // the band's failure, if any
    uint64_t error_start = 0;        // the band's start when it failed
    uint32_t error_stage = 0;        // 0: a rectangle's set-up checks, 1: its rows and pixels
    uint32_t error_rect = 0;         // index of the failing rectangle
};

class SharedColumnTaps;

// Draws the rectangles of `list` into output.rdram (a copy of list.rdram)
// within the band. `service` (may be null) is called before each rectangle
// and before every 32nd row of a rectangle. Stops before any rectangle above
// `first_failure`; a failure is recorded in `band` and lowers
// `first_failure` to the failing rectangle's index. Only an exception of the
// service call before a rectangle leaves this function. `shared_columns`
// (may be null) holds one entry per rectangle, shared by the bands of one
// render so that a rectangle's column taps are worked out once.
void rasterize_band(const DrawList& list, RenderOutput& output, BandResult& band,
                    const std::function<void()>* service, std::atomic<uint32_t>& first_failure,
                    SharedColumnTaps* shared_columns = nullptr);
// The same into `image`, an image of `image_size` bytes of which the band
// reads and writes only its own covered pixels: only those need to hold the
// list's bytes.
void rasterize_band(const DrawList& list, uint8_t* image, uint64_t image_size, BandResult& band,
                    const std::function<void()>* service, std::atomic<uint32_t>& first_failure,
                    SharedColumnTaps* shared_columns);

}  // namespace vorn::gfx
