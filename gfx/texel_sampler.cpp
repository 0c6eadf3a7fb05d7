/*
 * Converts a rectangle's pixels into texel addresses and filter fractions, one axis at a time.
 * Both prepare_columns() and row_tap() go through tap(), the columns in one batch and the rows on
 * request. prepare_columns() has to run before the column accessors are used, because it sets
 * columns_ to either the shared taps or the sampler's own. The rectangle and texture are held by
 * reference and must outlive the sampler.
 */
#include "gfx/texel_sampler.h"

namespace vorn::gfx {

TexelSampler::TexelSampler(const DrawRect& rect, const DrawTexture& texture, bool copy, bool filter)
    : rect_(rect),
      texture_(texture),
      copy_(copy),
      filter_(filter),
      s_axis_(s_axis(texture.tile)),
      t_axis_(t_axis(texture.tile)) {}

// The coordinate of the pixel `offset` steps from the corner along an axis
// (1/32 texel), then its texel, next texel and fraction.
TexelTap TexelSampler::tap(bool along_s, int64_t offset) const {
    const int32_t base = along_s ? rect_.s : rect_.t;
    const int32_t step = along_s ? rect_.dsdx : rect_.dtdy;
    // The product is shifted, not the step, so fractions of a step add up over the pixels: with
    // step 512, offset 3 gives 1536 >> 5 = 48, or 1.5 texels.
    const auto c = static_cast<int32_t>(base + ((offset * step) >> 5));
    int32_t index, next, fraction;
    if (texture_.owned) {
        const uint32_t extent = along_s ? texture_.width : texture_.height;
        index = wrap_index(c, extent);
        next = wrap_index(c + 32, extent);
        fraction = c & 31;
    } else {
        const TileAxis& axis = along_s ? s_axis_ : t_axis_;
        const int32_t relative = tile_coordinate(c, axis);
        index = texel_index(relative, axis, copy_);
        // The neighbour is clamped after stepping 32 units, so at a clamped edge it repeats the
        // edge texel.
        next = filter_ ? texel_index(relative + 32, axis, false) : index;
        fraction = relative & 31;
    }
    const auto part = [&](int32_t i) { return along_s ? s_part(texture_, i) : t_part(texture_, i); };
    return {part(index), part(next), fraction};
}

void TexelSampler::prepare_columns(int32_t x0, int32_t x1, bool fields, SharedColumnTaps* shared) {
    if (shared != nullptr) {
        if (const ColumnTaps* ready = shared->ready()) {
            columns_ = ready;
            return;
        }
        // One band at most wins the claim, and its `fields` decides for all of them, so bands
        // sharing taps must pass the same value.
        if (ColumnTaps* claimed = shared->claim()) {
            fill_columns(*claimed, x0, x1, fields);
            shared->publish();
            columns_ = claimed;
            return;
        }
    }
    fill_columns(own_columns_, x0, x1, fields);
    columns_ = &own_columns_;
}

void TexelSampler::fill_columns(ColumnTaps& columns, int32_t x0, int32_t x1, bool fields) const {
    columns.x0 = x0;
    std::vector<TexelTap>& taps = columns.taps;
    taps.resize(static_cast<size_t>(x1 - x0));
    // Columns may start inside the rectangle: with ulx 40 and x0 12 the first offset is 2.
    const int64_t first = x0 - rect_.ulx / 4;
    for (int32_t i = 0; i < x1 - x0; ++i) {
        taps[static_cast<size_t>(i)] = tap(!rect_.flip, first + i);
    }
    if (!fields) {
        return;
    }
    const size_t n = taps.size();
    std::vector<uint16_t>& out = columns.fields;
    out.resize(n * column_fields);
    for (size_t i = 0; i < n; ++i) {
        const TexelTap& c = taps[i];
        // Field f of column i sits at f * n + i, the layout column_field() indexes.
        out[column_part * n + i] = static_cast<uint16_t>(c.part.add);
        out[column_next * n + i] = static_cast<uint16_t>(c.next.add);
        out[column_part_odd * n + i] = static_cast<uint16_t>(c.part.flags & 4);
        out[column_next_odd * n + i] = static_cast<uint16_t>(c.next.flags & 4);
        out[column_fraction * n + i] = static_cast<uint16_t>(c.fraction);
    }
}

TexelTap TexelSampler::row_tap(int32_t y) const { return tap(rect_.flip, y - rect_.uly / 4); }

}  // namespace vorn::gfx
