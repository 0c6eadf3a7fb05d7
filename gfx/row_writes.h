// Pixel words of one row into the image, with the row's runs of written bytes.
#pragma once

#include <cstdint>

#include "gfx/band_writer.h"

namespace vorn::gfx {

class RowWrites {
public:
    RowWrites(uint8_t* image, BandWriter& writer) : image_(image), writer_(writer) {}

    [[gnu::always_inline]] void put(uint64_t a, uint16_t word) {
        image_[a] = static_cast<uint8_t>(word >> 8);
        image_[a + 1] = static_cast<uint8_t>(word);
        wrote(a, 1);
    }
    // `count` pixels from byte a on were stored.
    [[gnu::always_inline]] void wrote(uint64_t a, uint32_t count) {
        if (a != end_) {
            writer_.add_run(begin_, end_);
            begin_ = a;
        }
        end_ = a + 2 * uint64_t{count};
        pixels_ += count;
    }
    void finish() {
        writer_.add_run(begin_, end_);
        writer_.add_pixels(pixels_);
    }

private:
    uint8_t* image_;
    BandWriter& writer_;
    uint64_t begin_ = 0;
    uint64_t end_ = 0;
    uint64_t pixels_ = 0;
};

}  // namespace vorn::gfx
