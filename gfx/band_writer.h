// The write ranges and pixel count of one band: runs of written bytes come
// in write order, a run that continues the last one extending it.
#pragma once

#include <cstdint>

#include "gfx/draw_list.h"
#include "gfx/rasterizer.h"

namespace vorn::gfx {

class BandWriter {
public:
    explicit BandWriter(BandResult& band) : band_(band) {}

    // Bytes [begin, end) were written (empty runs are ignored).
    void add_run(uint64_t begin, uint64_t end) {
        if (begin == end) {
            return;
        }
        if (begin != pending_end_) {
            flush();
            pending_begin_ = begin;
        }
        pending_end_ = end;
    }
    void add_pixels(uint64_t count) { band_.pixels += count; }

    // Hands the pending run to the band's ranges.
    void flush() {
        if (pending_end_ == pending_begin_) {
            return;
        }
        const auto length = static_cast<uint32_t>(pending_end_ - pending_begin_);
        if (!band_.writes.empty() && band_.writes.back().offset + band_.writes.back().length == pending_begin_) {
            band_.writes.back().length += length;
        } else {
            band_.writes.push_back({static_cast<uint32_t>(pending_begin_), length});
        }
        pending_begin_ = pending_end_;
    }

private:
    BandResult& band_;
    uint64_t pending_begin_ = 0;
    uint64_t pending_end_ = 0;
};

}  // namespace vorn::gfx
