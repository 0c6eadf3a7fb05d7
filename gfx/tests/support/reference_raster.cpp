/*
 * Draws a display list's rectangles one pixel at a time into a copy of its memory. For a pixel it
 * works out the texture coordinates, samples the texel, and then either copies it or passes it
 * through combiner, alpha tests, blender and dither before storing a big-endian 16-bit word.
 * Whatever it does not support ends the whole render with an exception. The order of the checks is
 * part of the result, because it decides which message is thrown when several apply.
 */
#include "gfx/tests/support/reference_raster.h"

#include <algorithm>
#include <stdexcept>

#include "gfx/combiner.h"
#include "gfx/raster_bounds.h"
#include "gfx/texels.h"
#include "gfx/texture_coordinates.h"

namespace vorn::gfx::test {

namespace {

[[noreturn]] void refuse(const char* message) { throw std::runtime_error(message); }

int32_t channel(const Rgba& c, int i) { return i == 0 ? c.r : i == 1 ? c.g : i == 2 ? c.b : c.a; }

// Owned textures hold finished colours row by row and repeat in both directions; wrap_index takes
// 1/32 texels, hence the factor 32. Column -1 of a texture 4 wide is column 3. Others are decoded
// from the texture memory captured with the draw.
Rgba texel_at(const DrawTexture& texture, int32_t i, int32_t j) {
    if (texture.owned) {
        return texture.payload[static_cast<size_t>(wrap_index(j * 32, texture.height)) * texture.width +
                               static_cast<size_t>(wrap_index(i * 32, texture.width))];
    }
    return fetch_texel(texture.tmem.data(), texture.tile, i, j, texture.tlut_mode);
}

// The texel of coordinates s, t (1/32 texel) through the tile's rules.
Rgba sample(const DrawTexture& texture, int32_t s, int32_t t, bool copy, bool filter) {
    int32_t s0, t0, s1, t1, fs, ft;
    if (texture.owned) {
        // The shift rounds down for negative values too: s = -1 is texel -1 with fraction 31.
        // Wrapping is left to texel_at.
        s0 = s >> 5, t0 = t >> 5, s1 = (s + 32) >> 5, t1 = (t + 32) >> 5, fs = s & 31, ft = t & 31;
    } else {
        const TileAxis sa = s_axis(texture.tile), ta = t_axis(texture.tile);
        const int32_t sr = tile_coordinate(s, sa), tr = tile_coordinate(t, ta);
        s0 = texel_index(sr, sa, copy), t0 = texel_index(tr, ta, copy);
        // The neighbour goes through the tile's rules itself, as adding 1 to s0 would step past a
        // clamped edge or the wrong way in a mirrored part. Neighbours are used just for
        // filtering, which draw turns off in copy mode, hence the false.
        s1 = texel_index(sr + 32, sa, false), t1 = texel_index(tr + 32, ta, false);
        fs = sr & 31, ft = tr & 31;
    }
    const Rgba t00 = texel_at(texture, s0, t0);
    if (!filter) {
        return t00;
    }
    Rgba out;
    int32_t* o[4] = {&out.r, &out.g, &out.b, &out.a};
    // Filters with the three texels of the triangle that holds the point, not with four. The
    // weights add up to 32 and the 16 rounds: fs = 8, ft = 16 weighs t00 by 8, t10 by 8 and t01 by
    // 16.
    if (fs + ft < 32) {
        const Rgba t10 = texel_at(texture, s1, t0), t01 = texel_at(texture, s0, t1);
        for (int i = 0; i < 4; ++i) {
            *o[i] = (channel(t00, i) * (32 - fs - ft) + channel(t10, i) * fs + channel(t01, i) * ft + 16) / 32;
        }
    } else {
        // The other triangle starts from the opposite corner: fs = 24, ft = 16 weighs t11 by 8,
        // t01 by 8 and t10 by 16. On the diagonal t11 has weight 0 and both formulas agree.
        const Rgba t11 = texel_at(texture, s1, t1), t01 = texel_at(texture, s0, t1), t10 = texel_at(texture, s1, t0);
        for (int i = 0; i < 4; ++i) {
            *o[i] = (channel(t11, i) * (fs + ft - 32) + channel(t01, i) * (32 - fs) + channel(t10, i) * (32 - ft) + 16) / 32;
        }
    }
    return out;
}

// Throws when the input is read, not when the combiner is set up, so an unsupported input that no
// pixel needs does no harm. An index of 4 or more means the constant alone.
int32_t input_value(const CombinerInput& input, const Rgba& texel) {
    if (input.refusal != nullptr) {
        refuse(input.refusal);
    }
    return input.constant + (input.index < 4 ? channel(texel, input.index) : 0);
}

Rgba combine(const Combiner& combiner, uint64_t combine_words, const Rgba& texel) {
    if ((combine_words >> 32 & 0x1F) == 0) {
        refuse("Combiner depends on unimplemented combined input");
    }
    int32_t out[4];
    for (int ch = 0; ch < 4; ++ch) {
        const int32_t c = input_value(combiner.input(ch, 2), texel);
        // With a factor of 0 the first two inputs do not matter and are not read, so their
        // refusals do not appear.
        if (c == 0) {
            out[ch] = std::clamp(input_value(combiner.input(ch, 3), texel), 0, 255);
            continue;
        }
        // The order of reading, c, d, b, a, decides which refusal is reported when several inputs
        // have one.
        const int32_t d = input_value(combiner.input(ch, 3), texel);
        const int32_t b = input_value(combiner.input(ch, 1), texel);
        const int32_t a = input_value(combiner.input(ch, 0), texel);
        // The 128 rounds before the division by 256. As the factor ends at 255, full times full
        // gives (65025 + 128) >> 8 = 254.
        out[ch] = std::clamp(((a - b) * c + d * 256 + 128) >> 8, 0, 255);
    }
    return {out[0], out[1], out[2], out[3]};
}

Rgba blend(const DrawRect& rect, const Rgba& combined, uint16_t word) {
    const uint32_t l = rect.othermode_l;
    // The stored five bits are multiplied by 8 without filling the low bits, so the brightest
    // channel reads back as 248.
    const Rgba pixel{(word >> 11 & 31) * 8, (word >> 6 & 31) * 8, (word >> 1 & 31) * 8, (word & 1) ? 255 : 0};
    const Rgba inputs[4] = {combined, pixel, rect.blend, rect.fog};
    const Rgba p = inputs[l >> 30 & 3], m = inputs[l >> 22 & 3];
    const uint32_t a_code = l >> 26 & 3, b_code = l >> 18 & 3;
    const int32_t a = a_code == 0 ? combined.a : a_code == 1 ? rect.fog.a : 0;
    // Returns p exactly; the formula below would still mix in one part of m.
    if (a == 255) {
        return p;
    }
    const int32_t b = b_code == 0 ? 255 - a : b_code == 1 ? pixel.a : b_code == 2 ? 255 : 0;
    Rgba out = p;
    int32_t* o[3] = {&out.r, &out.g, &out.b};
    // With b = 255 - a the weights always add up to 32: a = 96 gives 12 and (159 >> 3) + 1 = 20.
    // Alpha stays that of p.
    for (int i = 0; i < 3; ++i) {
        *o[i] = std::clamp((channel(p, i) * (a >> 3) + channel(m, i) * ((b >> 3) + 1)) >> 5, 0, 255);
    }
    return out;
}

Rgba dither(const DrawRect& rect, Rgba c, int32_t x, int32_t y) {
    static const int32_t magic[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    static const int32_t bayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};
    const uint32_t mode = rect.othermode_h >> 6 & 3;
    if (mode == 2) {
        refuse("Noise RGB dither is unsupported");
    }
    if (mode == 3) {
        return c;
    }
    const int32_t d = (mode == 0 ? magic : bayer)[(y & 3) * 4 + (x & 3)];
    int32_t* o[3] = {&c.r, &c.g, &c.b};
    // Rounds up to the next multiple of 8 where the low three bits exceed the threshold; word_of
    // then cuts those bits off. 60 has low bits 4: threshold 3 makes it 64, threshold 4 leaves it
    // to be stored as 56.
    for (int32_t* v : o) {
        *v = (*v & 7) > d ? std::min((*v & 0xF8) + 8, 255) : *v;
    }
    return c;
}

uint16_t word_of(const Rgba& c, bool alpha) {
    const auto five = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)) >> 3; };
    return static_cast<uint16_t>(five(c.r) << 11 | five(c.g) << 6 | five(c.b) << 1 | (alpha ? 1 : 0));
}

void draw(const DrawList& list, const DrawRect& rect, std::vector<uint8_t>& image) {
    if (rect.texture >= list.textures.size()) {
        refuse("Invalid DrawList texture reference");
    }
    // Bit 20 is set in two of the four cycle types; what passes is 0, one-cycle, and 2, copy.
    if (rect.othermode_h >> 20 & 1) {
        refuse("Only observed 1-cycle/COPY is implemented");
    }
    if (rect.othermode_l & 0x30) {
        refuse("Depth comparison/update needs new evidence");
    }
    const DrawTexture& texture = list.textures[rect.texture];
    // Owned textures do not use the tile's limits, so they skip this check.
    if (!texture.owned && (texture.tile.lrs < texture.tile.uls || texture.tile.lrt < texture.tile.ult)) {
        refuse("Reversed SETTILESIZE limits need new evidence");
    }
    const PixelBounds b = raster_bounds(rect);
    if (b.y0 > 1024 || b.y1 > 1024) {
        refuse("Raster height exceeds budget");
    }
    const bool copy = (rect.othermode_h >> 20 & 3) == 2;
    const bool filter = !copy && (rect.othermode_h >> 13 & 1);
    const Combiner combiner(rect.combine, rect.prim, rect.env);
    const uint32_t palette_mode = rect.othermode_h >> 14 & 3;
    for (int32_t y = b.y0; y < b.y1; ++y) {
        for (int32_t x = b.x0; x < b.x1; ++x) {
            // Corners are in quarter pixels and steps in 1/1024 texel, so the shift by 5 leaves
            // 1/32 texels: a dsdx of 1024 adds 32 per pixel. Counting from the rectangle's corner,
            // not from b.x0, keeps the texture in place when the bounds cut off the left or top.
            // The product is formed in 64 bits.
            const int64_t dx = x - rect.ulx / 4, dy = y - rect.uly / 4;
            const auto s = static_cast<int32_t>(rect.s + ((rect.flip ? dy : dx) * rect.dsdx >> 5));
            const auto t = static_cast<int32_t>(rect.t + ((rect.flip ? dx : dy) * rect.dtdy >> 5));
            const Rgba texel = sample(texture, s, t, copy, filter);
            const uint64_t a = pixel_offset(rect.target, x, y);
            uint16_t word;
            if (copy) {
                if (rect.othermode_l & 1) {
                    const TileDescriptor& tile = texture.tile;
                    bool kept;
                    if (tile.format == 2 && palette_mode >= 2) {
                        // An RGBA16 entry passes with any alpha but 0, an IA16 entry by its lowest
                        // alpha bit. The direct 16-bit formats below follow the same two rules.
                        kept = palette_mode == 2 ? texel.a != 0 : (texel.a & 1) != 0;
                    } else if (tile.format != 2 && palette_mode <= 1 && tile.size == 2 && (tile.format == 0 || tile.format == 3)) {
                        kept = tile.format == 0 ? texel.a != 0 : (texel.a & 1) != 0;
                    } else {
                        refuse("COPY alpha compare needs a 16-bit texel or CI TLUT entry");
                    }
                    if (!kept) {
                        continue;
                    }
                }
                // Checked after the alpha tests, so a dropped pixel outside the image is not
                // refused.
                if (a + 2 > image.size()) {
                    refuse("Framebuffer write outside RDRAM");
                }
                word = word_of(texel, texel.a != 0);
            } else {
                Rgba c = combine(combiner, rect.combine, texel);
                if ((rect.othermode_l >> 12 & 1) && c.a <= 31) {
                    continue;
                }
                if (rect.othermode_l & 1) {
                    if (rect.othermode_l & 2) {
                        refuse("Dithered alpha compare requires deterministic noise state");
                    }
                    if (c.a < rect.blend.a) {
                        continue;
                    }
                }
                if (a + 2 > image.size()) {
                    refuse("Framebuffer write outside RDRAM");
                }
                if (rect.othermode_l >> 14 & 1) {
                    // Reads the word as earlier rectangles left it, so the blended result depends
                    // on the drawing order.
                    c = blend(rect, c, static_cast<uint16_t>(image[a] << 8 | image[a + 1]));
                }
                // Dither follows the blender, and one-cycle pixels are stored with the alpha bit
                // set whatever their alpha was.
                word = word_of(dither(rect, c, x, y), true);
            }
            image[a] = static_cast<uint8_t>(word >> 8);
            image[a + 1] = static_cast<uint8_t>(word);
        }
    }
}

}  // namespace

// Works on a copy, so the list stays unchanged and a refusal leaves no half-drawn image behind.
// Rectangles are drawn in list order, which overlaps and blending rely on.
std::vector<uint8_t> reference_render(const DrawList& list) {
    std::vector<uint8_t> image = list.rdram;
    for (const DrawRect& rect : list.rects) {
        draw(list, rect, image);
    }
    return image;
}

}  // namespace vorn::gfx::test
