// The texture coordinates of a rectangle's pixels: for each column (once per
// rectangle) and each row (once per row) the texel index after the tile's
// coordinate rules, as the part it adds to the texel address, with the next
// texel and the fraction that the three-point filter uses.
#pragma once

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

class TexelSampler {
public:
    // `copy`: copy mode (no clamping); `filter`: three-point filtering.
    TexelSampler(const DrawRect& rect, const DrawTexture& texture, bool copy, bool filter);

    // Works out the taps of columns x0 .. x1 - 1 along the axis that
    // advances with x (t when flipped, else s), and with `fields` their
    // column_field arrays.
    void prepare_columns(int32_t x0, int32_t x1, bool fields);
    // The tap of row y along the other axis.
    TexelTap row_tap(int32_t y) const;
    const TexelTap* column_taps(int32_t x0) const { return columns_.data() + (x0 - column_x0_); }
    // The column taps field by field in 16 bits (texel addresses are kept
    // to 12 bits), for eight pixels at a time: the parts' byte offsets,
    // their odd-row bits (flags & 4) and the fraction.
    enum ColumnField { column_part, column_next, column_part_odd, column_next_odd, column_fraction, column_fields };
    const uint16_t* column_field(ColumnField field, int32_t x0) const {
        return column_fields_.data() + field * columns_.size() + (x0 - column_x0_);
    }
    bool flip() const { return rect_.flip; }

private:
    TexelTap tap(bool along_s, int64_t offset) const;

    const DrawRect& rect_;
    const DrawTexture& texture_;
    bool copy_;
    bool filter_;
    TileAxis s_axis_;
    TileAxis t_axis_;
    int32_t column_x0_ = 0;
    std::vector<TexelTap> columns_;
    std::vector<uint16_t> column_fields_;
};

}  // namespace vorn::gfx
