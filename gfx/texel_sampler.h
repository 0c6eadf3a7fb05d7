// The texels a rectangle samples, pixel by pixel: the texture coordinate of
// each pixel, the coordinate rules of the tile (or the owned texture's
// wrap), and the three-point filter. Coordinates along a row are worked out
// once per rectangle, those down the rows once per row.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/draw_list.h"
#include "gfx/texture_coordinates.h"

namespace vorn::gfx {

class TexelSampler {
public:
    // `copy`: copy mode (no clamping); `filter`: three-point filtering.
    TexelSampler(const DrawRect& rect, const DrawTexture& texture, bool copy, bool filter);

    // Works out the coordinates of columns x0 .. x1 - 1.
    void prepare_columns(int32_t x0, int32_t x1);
    void prepare_row(int32_t y);
    // The texel of pixel (x, current row); throws the texel refusals.
    Rgba sample(int32_t x) const;
    // Whether every pixel samples the same texel (a 1 x 1 owned texture).
    bool constant() const { return texture_.owned && texture_.width == 1 && texture_.height == 1; }

private:
    // One axis at one pixel: the texel index, the next one and the fraction.
    struct Tap {
        int32_t index = 0;
        int32_t next = 0;
        int32_t fraction = 0;
    };
    Tap tap(const TileAxis& axis, uint32_t extent, int32_t base, int32_t step, int64_t offset) const;
    Rgba fetch(int32_t s, int32_t t) const;
    Rgba filtered(const Tap& s, const Tap& t) const;

    const DrawRect& rect_;
    const DrawTexture& texture_;
    bool copy_;
    bool filter_;
    TileAxis s_axis_;
    TileAxis t_axis_;
    int32_t column_x0_ = 0;
    std::vector<Tap> columns_;  // the axis that advances with x
    Tap row_;                   // the axis that advances with y
};

}  // namespace vorn::gfx
