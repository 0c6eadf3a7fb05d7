#include "gfx/texel_sampler.h"

#include "gfx/texels.h"

namespace vorn::gfx {

TexelSampler::TexelSampler(const DrawRect& rect, const DrawTexture& texture, bool copy, bool filter)
    : rect_(rect),
      texture_(texture),
      copy_(copy),
      filter_(filter),
      s_axis_(s_axis(texture.tile)),
      t_axis_(t_axis(texture.tile)) {}

TexelSampler::Tap TexelSampler::tap(const TileAxis& axis, uint32_t extent, int32_t base, int32_t step,
                                    int64_t offset) const {
    const auto c = static_cast<int32_t>(base + ((offset * step) >> 5));
    Tap result;
    if (texture_.owned) {
        result.index = wrap_index(c, extent);
        result.next = wrap_index(c + 32, extent);
        result.fraction = c & 31;
        return result;
    }
    const int32_t relative = tile_coordinate(c, axis);
    result.index = texel_index(relative, axis, copy_);
    if (filter_) {
        result.next = texel_index(relative + 32, axis, false);
        result.fraction = relative & 31;
    }
    return result;
}

void TexelSampler::prepare_columns(int32_t x0, int32_t x1) {
    column_x0_ = x0;
    columns_.resize(static_cast<size_t>(x1 - x0));
    const int32_t first = x0 - rect_.ulx / 4;
    for (int32_t i = 0; i < x1 - x0; ++i) {
        columns_[static_cast<size_t>(i)] = rect_.flip ? tap(t_axis_, texture_.height, rect_.t, rect_.dtdy, first + i)
                                                      : tap(s_axis_, texture_.width, rect_.s, rect_.dsdx, first + i);
    }
}

void TexelSampler::prepare_row(int32_t y) {
    const int64_t dy = y - rect_.uly / 4;
    row_ = rect_.flip ? tap(s_axis_, texture_.width, rect_.s, rect_.dsdx, dy)
                      : tap(t_axis_, texture_.height, rect_.t, rect_.dtdy, dy);
}

Rgba TexelSampler::fetch(int32_t s, int32_t t) const {
    if (texture_.owned) {
        return texture_.payload[static_cast<size_t>(t) * texture_.width + static_cast<size_t>(s)];
    }
    return fetch_texel(texture_.tmem.data(), texture_.tile, s, t, texture_.tlut_mode);
}

Rgba TexelSampler::filtered(const Tap& s, const Tap& t) const {
    const Rgba t00 = fetch(s.index, t.index);
    const int32_t fs = s.fraction;
    const int32_t ft = t.fraction;
    if (fs + ft < 32) {
        const Rgba t10 = fetch(s.next, t.index);
        const Rgba t01 = fetch(s.index, t.next);
        const auto mix = [&](int32_t c00, int32_t c10, int32_t c01) {
            return (c00 * (32 - fs - ft) + c10 * fs + c01 * ft + 16) / 32;
        };
        return {mix(t00.r, t10.r, t01.r), mix(t00.g, t10.g, t01.g), mix(t00.b, t10.b, t01.b), mix(t00.a, t10.a, t01.a)};
    }
    const Rgba t11 = fetch(s.next, t.next);
    const Rgba t01 = fetch(s.index, t.next);
    const Rgba t10 = fetch(s.next, t.index);
    const auto mix = [&](int32_t c11, int32_t c01, int32_t c10) {
        return (c11 * (fs + ft - 32) + c01 * (32 - fs) + c10 * (32 - ft) + 16) / 32;
    };
    return {mix(t11.r, t01.r, t10.r), mix(t11.g, t01.g, t10.g), mix(t11.b, t01.b, t10.b), mix(t11.a, t01.a, t10.a)};
}

Rgba TexelSampler::sample(int32_t x) const {
    const Tap& column = columns_[static_cast<size_t>(x - column_x0_)];
    const Tap& s = rect_.flip ? row_ : column;
    const Tap& t = rect_.flip ? column : row_;
    return filter_ ? filtered(s, t) : fetch(s.index, t.index);
}

}  // namespace vorn::gfx
