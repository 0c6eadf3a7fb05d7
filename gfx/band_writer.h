// Pixel writes of one band: the big-endian 16-bit store and the band's write
// ranges, a write that continues the last range extending it.
#pragma once

#include <cstdint>

#include "gfx/draw_list.h"
#include "gfx/rasterizer.h"

namespace vorn::gfx {

class BandWriter {
public:
    BandWriter(RenderOutput& output, BandResult& band) : image_(output.rdram.data()), band_(band) {}

    // Stores the word at offset a (which the caller checked) and counts it.
    void write(uint64_t a, uint16_t word) {
        image_[a] = static_cast<uint8_t>(word >> 8);
        image_[a + 1] = static_cast<uint8_t>(word);
        if (a != run_end_) {
            flush();
            run_start_ = a;
            run_end_ = a;
        }
        run_end_ += 2;
        ++band_.pixels;
    }
    uint16_t read(uint64_t a) const { return static_cast<uint16_t>(image_[a] << 8 | image_[a + 1]); }

    // Hands the current run to the band's ranges.
    void flush() {
        if (run_end_ == run_start_) {
            return;
        }
        const auto length = static_cast<uint32_t>(run_end_ - run_start_);
        if (!band_.writes.empty() && band_.writes.back().offset + band_.writes.back().length == run_start_) {
            band_.writes.back().length += length;
        } else {
            band_.writes.push_back({static_cast<uint32_t>(run_start_), length});
        }
        run_start_ = run_end_;
    }

private:
    uint8_t* image_;
    BandResult& band_;
    uint64_t run_start_ = 0;
    uint64_t run_end_ = 0;
};

}  // namespace vorn::gfx
