// The texture coordinates of a rectangle's pixels: for each column (once per
// rectangle) and each row (once per row) the texel index after the tile's
// coordinate rules, as the part it adds to the texel address, with the next
// texel and the fraction that the three-point filter uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "gfx/draw_list.h"
#include "gfx/texel_fetch.h"
#include "gfx/texture_coordinates.h"

namespace vorn::gfx {

// One axis at one pixel.
struct TexelTap {
    TexelPart part;  // the texel
    TexelPart next;  // the next texel along the axis (filtering)
    int32_t fraction = 0;
};

// The taps of a rectangle's columns x0 .. x0 + taps.size() - 1, with their
// column_field arrays when a kernel reads them.
struct ColumnTaps {
    int32_t x0 = 0;
    std::vector<TexelTap> taps;
    std::vector<uint16_t> fields;
};

// One rectangle's column taps shared by the bands of a render: the first
// band to reach its rows works them out for all; a band that finds them
// being worked out works out its own rather than wait.
class SharedColumnTaps {
public:
    const ColumnTaps* ready() const { return state_.load(std::memory_order_acquire) == filled ? &taps_ : nullptr; }
    // The taps to fill and then publish, if nobody claimed them yet.
    ColumnTaps* claim() {
        uint8_t expected = empty;
        return state_.compare_exchange_strong(expected, claimed, std::memory_order_relaxed) ? &taps_ : nullptr;
    }
    void publish() { state_.store(filled, std::memory_order_release); }

private:
    enum : uint8_t { empty, claimed, filled };
    std::atomic<uint8_t> state_{empty};
    ColumnTaps taps_;
};

class TexelSampler {
public:
    // `copy`: copy mode (no clamping); `filter`: three-point filtering.
    TexelSampler(const DrawRect& rect, const DrawTexture& texture, bool copy, bool filter);
    TexelSampler(const TexelSampler&) = delete;
    TexelSampler& operator=(const TexelSampler&) = delete;

    // Works out the taps of columns x0 .. x1 - 1 along the axis that
    // advances with x (t when flipped, else s), and with `fields` their
    // column_field arrays; or takes them from `shared` (may be null), the
    // same columns of the same rectangle.
    void prepare_columns(int32_t x0, int32_t x1, bool fields, SharedColumnTaps* shared);
    // The tap of row y along the other axis.
    TexelTap row_tap(int32_t y) const;
    const TexelTap* column_taps(int32_t x0) const { return columns_->taps.data() + (x0 - columns_->x0); }
    // The column taps field by field in 16 bits (texel addresses are kept
    // to 12 bits), for eight pixels at a time: the parts' byte offsets,
    // their odd-row bits (flags & 4) and the fraction.
    enum ColumnField { column_part, column_next, column_part_odd, column_next_odd, column_fraction, column_fields };
    const uint16_t* column_field(ColumnField field, int32_t x0) const {
        return columns_->fields.data() + field * columns_->taps.size() + (x0 - columns_->x0);
    }
    bool flip() const { return rect_.flip; }

private:
    TexelTap tap(bool along_s, int64_t offset) const;
    void fill_columns(ColumnTaps& columns, int32_t x0, int32_t x1, bool fields) const;

    const DrawRect& rect_;
    const DrawTexture& texture_;
    bool copy_;
    bool filter_;
    TileAxis s_axis_;
    TileAxis t_axis_;
    ColumnTaps own_columns_;
    const ColumnTaps* columns_ = &own_columns_;
};

}  // namespace vorn::gfx
