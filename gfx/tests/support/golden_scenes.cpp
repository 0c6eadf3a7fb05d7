/*
 * Writes the display lists of four scenes and reads back the pixels of a rendered one. A scene
 * function places texels and palettes in the scene's memory image through an allocator, places
 * background objects at fixed addresses, and appends the drawing commands to the scene's list up
 * to its end command. Modes, combiner, colours and tiles stay set from one command to the next, so
 * the order of the calls is part of a picture. The table at the end pairs the functions with their
 * target sizes, which must agree with the widths the functions give their colour images.
 */
#include "gfx/tests/support/golden_scenes.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "gfx/render_software.h"

namespace vorn::gfx::test {

namespace {

using namespace vorn::testing::display_lists;

// Texture data written one after another from texture_address.
class Assets {
public:
    // Keeps a reference, so the scene must outlive it. A scene function makes one for its whole
    // run: a second one would start at texture_address again and overwrite the first one's data.
    explicit Assets(Scene& scene) : scene_(scene) {}

    // Takes one value per texel, row after row. The size code gives texels of 4 << size bits: 4,
    // 8, 16 or 32.
    uint32_t texels(uint32_t size, const std::vector<uint32_t>& raw) {
        const uint32_t address = next_;
        scene_.image.write_texels(address, size, raw);
        // Rounds the bits up to bytes and the bytes up to a multiple of 8, so the next address
        // stays aligned to 8. Three 16-bit texels are 48 bits, 6 bytes, and move next_ by 8.
        next_ += ((static_cast<uint32_t>(raw.size()) * (4u << size) + 7) / 8 + 7) & ~7u;
        return address;
    }
    uint32_t halfwords(const std::vector<uint16_t>& values) {
        const uint32_t address = next_;
        scene_.image.write_halfwords(address, values);
        next_ += (static_cast<uint32_t>(values.size()) * 2 + 7) & ~7u;
        return address;
    }

private:
    Scene& scene_;
    // The first free address. The data of a scene must end before object_address, 512 KiB further
    // on, where the background objects lie.
    uint32_t next_ = texture_address;
};

using Texel = std::function<uint32_t(uint32_t x, uint32_t y)>;

// Calls texel with x running fastest, which gives the row order that the width in load relies on.
std::vector<uint32_t> make(uint32_t width, uint32_t height, const Texel& texel) {
    std::vector<uint32_t> raw;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            raw.push_back(texel(x, y));
        }
    }
    return raw;
}

// Turns unsigned arithmetic into the int that rgba16 is given. The results passed in this file
// already lie within 0 to 255, so the mask leaves them as they are.
int c(uint32_t value) { return static_cast<int>(value & 0xFF); }

// Red rises with x, green rises with y and blue falls with x. Both w and h must be at least 2, as
// w - 1 and h - 1 are divisors. For w = 16, x = 15 gives red 255 and blue 255 - 187 = 68.
uint32_t gradient16(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return rgba16(c(x * 255 / (w - 1)), c(y * 255 / (h - 1)), c(255 - x * 200 / w), 1);
}

// Pseudo-random bits of a position.
uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
    // Unsigned products wrap modulo 2^32, so the values are the same on every platform and the
    // pictures can be repeated. Changing a constant or a seed changes the pictures.
    uint32_t v = x * 374761393u + y * 668265263u + seed * 2246822519u;
    v = (v ^ (v >> 13)) * 1274126177u;
    // Folds the high bits into the low ones, which callers keep with a mask or a remainder.
    return v ^ (v >> 16);
}

// Loads a texture into TMEM at `tile.tmem` through tile 7 and describes
// `tile` for it, with limits over the whole texture.
void load(Scene& s, uint32_t address, uint32_t width, uint32_t height, TileSetting tile) {
    // The row length in 64-bit words, rounded up: 16 texels of 16 bits are 256 bits, so 4 words.
    // The tile is a copy, so the caller's setting does not change.
    tile.line = (width * (4u << tile.size) + 63) / 64;
    s.dl.texture_image(tile.format, tile.size, width, direct(address));
    // The loading tile shares format, line and TMEM address with the drawing tile, so the texels
    // land where the drawing tile will look for them.
    TileSetting loading = tile;
    loading.tile = 7;
    // Limits are inclusive, hence width - 1. The syncs stand around the load so that it does not
    // overtake earlier drawing and tile 7 is not changed while still in use.
    s.dl.set_tile(loading).sync_load().load_tile(7, 0, 0, width - 1, height - 1).sync_tile();
    s.dl.set_tile(tile).tile_size(tile.tile, 0, 0, width - 1, height - 1);
}

// Word 256 is byte 2048, the start of the palette half of TMEM. An entry fills one 64-bit word, so
// at most 256 entries fit from there. Tile 7 is described anew because load also uses it.
void load_palette(Scene& s, uint32_t address, uint32_t count, uint32_t tmem = 256) {
    s.dl.texture_image(0, 2, 1, direct(address)).set_tile({.tile = 7, .tmem = tmem}).load_palette(7, 0, count);
}

// Draws a flat rectangle in one-cycle mode; high adds the dither bits. It leaves its mode and its
// primitive combiner set, so callers set their own before drawing textures.
void fill(Scene& s, uint32_t high, const Rgba& colour, double x0, double y0, double x1, double y1) {
    s.dl.other_modes(cycle_one | high, 0).combine(combine_primitive).primitive(colour);
    s.dl.texture_rectangle({.x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1});
}

// In copy mode the right and lower edges belong to the rectangle, so the last quarter pixel is
// taken off: x = 2 and w = 16 end at 17.75 and cover 16 pixels. A dsdx of 4 advances one texel per
// pixel there, as copy mode handles four pixels at a time.
TextureRectangle copy_rect(double x, double y, double w, double h, bool flip = false) {
    return {.x0 = x, .y0 = y, .x1 = x + w - 0.25, .y1 = y + h - 0.25, .dsdx = 4, .flip = flip};
}

void copy_formats(Scene& s) {
    Assets assets(s);
    // The width sets the distance between rows in memory, and scene_pixels reads the rows back
    // with the width from the table, so the two must be equal.
    s.dl.color_image(direct(framebuffer_address), 64);
    fill(s, dither_none, {20, 40, 80, 255}, 0, 0, 64, 48);
    // Any combine but the primitive one: rectangles with that one sample a white texel.
    s.dl.other_modes(cycle_copy, 0).combine(combine_texel);
    load(s, assets.texels(2, make(16, 16, [](uint32_t x, uint32_t y) { return gradient16(x, y, 16, 16); })), 16, 16,
         {.size = 2});
    s.dl.texture_rectangle(copy_rect(2, 2, 16, 16));
    // Packs red, green, blue and alpha from the top byte down. The largest product is 7 * 32 =
    // 224, so no channel spills into the next: x = 7, y = 1 gives 0xE020C0FF.
    load(s, assets.texels(3, make(8, 8, [](uint32_t x, uint32_t y) { return (x * 32) << 24 | (y * 32) << 16 | 0xC0FF; })),
         8, 8, {.size = 3});
    s.dl.texture_rectangle(copy_rect(20, 2, 8, 8));

    // Colour-indexed, mirrored in s and wrapped in t, drawn twice as wide as the texture.
    std::vector<uint16_t> palette;
    for (int i = 0; i < 16; ++i) {
        // Blue repeats every four entries as 0, 64, 128, 192. Entry 5 is red 80, green 175, blue
        // 64.
        palette.push_back(rgba16(i * 16, 255 - i * 16, (i * 64) & 255, 1));
    }
    load_palette(s, assets.halfwords(palette), 16);
    s.dl.other_modes(cycle_copy | othermode_tlut_rgba16, 0);
    load(s, assets.texels(0, make(16, 16, [](uint32_t x, uint32_t y) { return (x + y / 2) & 15; })), 16, 16,
         {.format = 2, .size = 0, .cms = 1, .masks = 4, .maskt = 4});
    // The rectangle is 32 pixels wide and 16 high. Its columns show texels 0 to 15 and then 15 to
    // 0; its rows start at texel row 4, so the last four wrap round to rows 0 to 3.
    s.dl.texture_rectangle({.x0 = 30, .y0 = 2, .x1 = 61.75, .y1 = 17.75, .t = 4, .dsdx = 4});

    // Eight-bit indices into an intensity-alpha palette, with alpha compare.
    std::vector<uint16_t> ia_palette;
    for (uint32_t i = 0; i < 32; ++i) {
        // With this palette type copy mode compares just the lowest alpha bit. Every third entry
        // has alpha 0xFE and is dropped although it is nearly opaque, while 0x81 is kept.
        ia_palette.push_back(static_cast<uint16_t>((i * 8) << 8 | (i % 3 == 0 ? 0xFE : 0x81)));
    }
    load_palette(s, assets.halfwords(ia_palette), 32);
    s.dl.other_modes(cycle_copy | othermode_tlut_ia16, alpha_compare);
    // The mask keeps the indices within the 32 palette entries loaded above.
    load(s, assets.texels(1, make(16, 16, [](uint32_t x, uint32_t y) { return hash(x, y, 1) & 31; })), 16, 16,
         {.format = 2, .size = 1});
    s.dl.texture_rectangle(copy_rect(2, 20, 16, 16));

    // Clears the palette mode and the alpha compare, since the next textures hold their
    // intensities directly.
    s.dl.other_modes(cycle_copy, 0);
    // Pairs of format and size: 8-bit and 4-bit intensity-alpha, then 8-bit and 4-bit intensity.
    // They are drawn side by side from x = 20, ten pixels apart.
    const std::array<std::array<uint32_t, 2>, 4> formats{{{3, 1}, {3, 0}, {4, 1}, {4, 0}}};
    for (size_t i = 0; i < formats.size(); ++i) {
        const auto [format, size] = formats[i];
        load(s, assets.texels(size, make(8, 8, [&](uint32_t x, uint32_t y) { return hash(x, y, 2 + i); })), 8, 8,
             {.format = format, .size = size});
        s.dl.texture_rectangle(copy_rect(20 + 10 * static_cast<double>(i), 20, 8, 8));
    }
    s.dl.other_modes(cycle_copy, alpha_compare);
    // Alpha is x + y, and the compare looks at its lowest bit, so texels with an odd sum are drawn
    // and the others leave the background: a chequered square.
    load(s, assets.texels(2, make(8, 8, [](uint32_t x, uint32_t y) { return (255 - 30 * x) << 8 | (x + y); })), 8, 8,
         {.format = 3, .size = 2});
    s.dl.texture_rectangle(copy_rect(20, 30, 8, 8));
    // Clears the alpha bit where x and y differ in parity. The compare drops those texels, which
    // leaves the opposite chequer to the square before.
    load(s, assets.texels(2, make(8, 8, [](uint32_t x, uint32_t y) { return gradient16(x, y, 8, 8) & ~((x ^ y) & 1); })),
         8, 8, {.size = 2});
    s.dl.texture_rectangle(copy_rect(2, 38, 8, 8));
    s.dl.other_modes(cycle_copy, 0);
    load(s, assets.texels(2, make(16, 16, [](uint32_t x, uint32_t y) { return gradient16(x, y, 16, 16); })), 16, 16,
         {.size = 2});
    // Flipped: s advances down the rectangle and t across it, so the gradient appears transposed.
    s.dl.texture_rectangle(copy_rect(40, 30, 16, 16, true)).end();
}

void one_cycle(Scene& s) {
    Assets assets(s);
    s.dl.color_image(direct(framebuffer_address), 64);
    fill(s, dither_bayer, {60, 90, 120, 255}, 0, 0, 64, 48);
    const uint32_t gradient =
        assets.texels(2, make(16, 16, [](uint32_t x, uint32_t y) { return gradient16(x, y, 16, 16); }));
    load(s, gradient, 16, 16, {.size = 2, .cms = 2, .cmt = 2});
    s.dl.other_modes(cycle_one | texture_filter | dither_none, 0).combine(one_cycle_combine(1, 15, 5, 7, 1, 7, 5, 7));
    s.dl.environment({255, 200, 150, 255});
    // Starts one texel above the texture, so the first rows use the clamped row 0. The last column
    // is at s = 0.5 + 23 * 0.66 = 15.68, where the filter's right neighbour is clamped to texel
    // 15.
    s.dl.texture_rectangle({.x0 = 2, .y0 = 2, .x1 = 26, .y1 = 26, .s = 0.5, .t = -1, .dsdx = 0.66, .dtdy = 0.66});

    // Mirrored and wrapped with shifts: s halved, t doubled.
    s.dl.set_tile({.tile = 1, .size = 2, .line = 4, .cms = 1, .masks = 4, .shifts = 1, .maskt = 4, .shiftt = 15});
    s.dl.tile_size(1, 0, 0, 15, 15).other_modes(cycle_one | dither_magic_square, 0).combine(combine_texel);
    // The shift applies before mirroring, so the starting s of 3 reads from texel 1.5.
    s.dl.texture_rectangle({.tile = 1, .x0 = 28, .y0 = 2, .x1 = 60, .y1 = 22, .s = 3});

    // (texel - environment) x primitive alpha + environment, filtered.
    s.dl.other_modes(cycle_one | texture_filter | dither_none, 0).combine(one_cycle_combine(1, 5, 10, 5, 1, 7, 3, 7));
    // A primitive alpha of 128 mixes texel and environment about equally: a texel red of 255 over
    // environment red 0 gives (255 * 128 + 128) >> 8 = 128.
    s.dl.primitive({0, 0, 0, 128}).environment({0, 0, 255, 255});
    s.dl.texture_rectangle({.x0 = 2, .y0 = 28, .x1 = 20, .y1 = 46, .dsdx = 0.9, .dtdy = 0.9});

    // Alpha ramps: coverage times alpha, and alpha compare flipped and filtered.
    const uint32_t ramp = assets.texels(2, make(16, 16, [](uint32_t x, uint32_t y) { return (200 - 8 * y) << 8 | x * 17; }));
    load(s, ramp, 16, 16, {.format = 3, .size = 2, .cms = 2, .cmt = 2});
    s.dl.other_modes(cycle_one | dither_none, coverage_times_alpha).combine(combine_texel);
    s.dl.texture_rectangle({.x0 = 22, .y0 = 28, .x1 = 38, .y1 = 44});
    // The blend colour's alpha is the threshold of the compare. Column 7 has alpha 119 and fails,
    // column 8 has 136 and passes; the filter moves through the values between them.
    s.dl.other_modes(cycle_one | texture_filter | dither_none, alpha_compare).blend({0, 0, 0, 128});
    s.dl.texture_rectangle({.x0 = 40, .y0 = 28, .x1 = 56, .y1 = 44, .dsdx = 0.8, .flip = true});

    // Blended over the framebuffer by the combined alpha, then fog at full fog alpha.
    s.dl.other_modes(cycle_one | dither_magic_square, blender(0, 0, 1, 0)).combine(combine_primitive);
    // Alpha 96 gives the primitive colour 96 >> 3 = 12 parts of 32 and the pixel beneath it the
    // other 20, so this must come after the rectangles it covers.
    s.dl.primitive({255, 255, 0, 96}).texture_rectangle({.x0 = 10, .y0 = 10, .x1 = 50, .y1 = 40});
    // At fog alpha 255 the blender returns the fog colour itself, without any share of the
    // framebuffer.
    s.dl.other_modes(cycle_one | dither_none, blender(3, 1, 1, 0)).fog({255, 0, 255, 255});
    s.dl.texture_rectangle({.x0 = 54, .y0 = 38, .x1 = 62, .y1 = 46}).end();
}

void backgrounds(Scene& s) {
    Assets assets(s);
    s.dl.color_image(direct(framebuffer_address), 64);
    fill(s, dither_none, {10, 10, 30, 255}, 0, 0, 64, 48);
    const uint32_t picture = assets.texels(2, make(32, 24, [](uint32_t x, uint32_t y) { return gradient16(x, y, 32, 24); }));
    // The scale is in texels per pixel: 40 x 30 pixels at 0.75 cover 30 x 22.5 texels. From 1.5
    // that ends at 31.5, still inside the picture.
    write_background_object(s.image, object_address,
                            {.image_x = 1.5, .image_w = 32, .image_h = 24, .frame_x = 2, .frame_y = 2, .frame_w = 40,
                             .frame_h = 30, .image = direct(picture), .scale_w = 0.75, .scale_h = 0.75});
    s.dl.other_modes(cycle_one | texture_filter | dither_none, 0).combine(combine_texel);
    s.dl.background(direct(object_address));

    std::vector<uint16_t> palette;
    for (int i = 0; i < 16; ++i) {
        // Entries 0, 4, 8 and 12 have alpha 0, the others 1.
        palette.push_back(rgba16(255 - i * 12, i * 16, 128, i % 4 != 0));
    }
    load_palette(s, assets.halfwords(palette), 16);
    const uint32_t indices = assets.texels(0, make(16, 16, [](uint32_t x, uint32_t y) { return (x * y + x) & 15; }));
    // Objects lie 64 bytes apart. The list is interpreted after all of them are written, so one
    // address used twice would show the later object in both places.
    write_background_object(s.image, object_address + 64,
                            {.image_w = 16, .image_h = 16, .frame_x = 44, .frame_y = 4, .frame_w = 16, .frame_h = 16,
                             .image = direct(indices), .format = 2, .size = 0});
    s.dl.other_modes(cycle_one | othermode_tlut_rgba16, alpha_compare).background_copy(direct(object_address + 64));

    const uint32_t intensity = assets.texels(1, make(32, 12, [](uint32_t x, uint32_t y) { return hash(x, y, 3) & 0xFF; }));
    write_background_object(s.image, object_address + 128,
                            {.image_w = 32, .image_h = 12, .frame_x = 4, .frame_y = 34, .frame_w = 32, .frame_h = 12,
                             .image = direct(intensity), .format = 4, .size = 1});
    s.dl.other_modes(cycle_one | dither_bayer, 0).combine(one_cycle_combine(1, 15, 5, 7, 15, 15, 31, 6));
    s.dl.environment({255, 128, 64, 255}).background(direct(object_address + 128));

    std::vector<uint16_t> ia_palette;
    for (uint32_t i = 0; i < 64; ++i) {
        ia_palette.push_back(static_cast<uint16_t>((i * 4) << 8 | 0xFF));
    }
    load_palette(s, assets.halfwords(ia_palette), 64);
    // The highest index would be 15 * 4 + 7 = 67; the mask wraps it to 3, within the 64 entries
    // loaded.
    const uint32_t wide = assets.texels(1, make(16, 8, [](uint32_t x, uint32_t y) { return (x * 4 + y) & 63; }));
    // The frame begins four pixels left of the target, so 12 of its 16 columns can be seen.
    write_background_object(s.image, object_address + 192,
                            {.image_w = 16, .image_h = 8, .frame_x = -4, .frame_y = 36, .frame_w = 16, .frame_h = 8,
                             .image = direct(wide), .format = 2, .size = 1});
    s.dl.other_modes(cycle_copy | othermode_tlut_ia16, 0).background_copy(direct(object_address + 192)).end();
}

void frame(Scene& s) {
    Assets assets(s);
    s.dl.color_image(direct(framebuffer_address), 320).scissor(0, 0, 320, 240);
    // The picture takes 38,400 bytes, far more than TMEM holds, so it is drawn as a background
    // object and not through load. Rows 0 to 59 are a smooth sky and the rest has noise in blue.
    const uint32_t landscape = assets.texels(2, make(160, 120, [](uint32_t x, uint32_t y) {
        const uint32_t sky = y < 60 ? 255 - y * 2 : 80 + (hash(x, y, 4) & 31);
        return rgba16(c(y < 60 ? 90 + y : 40 + (x & 63)), c(y < 60 ? 140 + y : 120 + (y & 31)), c(sky), 1);
    }));
    write_background_object(s.image, object_address,
                            {.image_w = 160, .image_h = 120, .frame_w = 320, .frame_h = 240,
                             .image = direct(landscape), .scale_w = 0.5, .scale_h = 0.5});
    s.dl.other_modes(cycle_one | texture_filter | dither_magic_square, 0).combine(combine_texel);
    s.dl.background(direct(object_address));

    // A strip of colour-indexed tiles, wrapped.
    std::vector<uint16_t> palette;
    for (int i = 0; i < 16; ++i) {
        palette.push_back(rgba16(100 + i * 9, 70 + i * 5, 40 + i * 3, 1));
    }
    load_palette(s, assets.halfwords(palette), 16);
    s.dl.other_modes(cycle_copy | othermode_tlut_rgba16, 0);
    // Blocks of 4 x 4 texels. Both coordinates give block numbers 0 to 7, so the exclusive or
    // stays within palette entries 0 to 7.
    load(s, assets.texels(0, make(32, 32, [](uint32_t x, uint32_t y) { return ((x / 4) ^ (y / 4)) & 15; })), 32, 32,
         {.format = 2, .size = 0, .masks = 5, .maskt = 5});
    s.dl.texture_rectangle({.x0 = 0, .y0 = 200, .x1 = 319.75, .y1 = 231.75, .s = 7, .dsdx = 4});

    // Sprites with transparent corners.
    s.dl.other_modes(cycle_copy, alpha_compare);
    load(s, assets.texels(2, make(16, 16, [](uint32_t x, uint32_t y) {
             const int dx = static_cast<int>(x) - 8, dy = static_cast<int>(y) - 8;
             // Texels outside the disc are 0, and so is their alpha, which makes the compare skip
             // them. At x = 8, row 1 has distance 49 and is kept, row 0 has 64 and is not.
             return dx * dx + dy * dy < 56 ? rgba16(255, 200 - static_cast<int>(y) * 8, 40, 1) : 0u;
         })),
         16, 16, {.size = 2});
    for (uint32_t i = 0; i < 40; ++i) {
        // Left edges stay below 300 and top edges below 180, so the 16-pixel sprites remain inside
        // the frame and above the strip at row 200. Every seventh one is flipped.
        s.dl.texture_rectangle(copy_rect(hash(i, 0, 5) % 300, 20 + hash(i, 1, 5) % 160, 16, 16, i % 7 == 0));
    }

    // Text: glyphs of an I4 font in the environment colour where their alpha passes.
    load(s, assets.texels(0, make(80, 8, [](uint32_t x, uint32_t y) { return (hash(x / 2, y, x / 8) & 3) != 0 ? 15u : 0u; })),
         80, 8, {.format = 4, .size = 0});
    s.dl.other_modes(cycle_one | dither_none, alpha_compare).blend({0, 0, 0, 128});
    s.dl.combine(one_cycle_combine(15, 15, 31, 5, 7, 7, 7, 1)).environment({255, 255, 255, 255});
    for (uint32_t i = 0; i < 60; ++i) {
        const double x = 8 + 9 * (i % 20), y = 4 + 10 * (i / 20);
        // Three lines of 20 glyphs. The character i starts at texel 8 * (i % 10), so i = 59 shows
        // the glyph at 72.
        s.dl.texture_rectangle({.x0 = x, .y0 = y, .x1 = x + 8, .y1 = y + 8, .s = 8.0 * (i % 10)});
    }

    // A translucent box over everything.
    s.dl.other_modes(cycle_one | dither_magic_square, blender(0, 0, 1, 0)).combine(combine_primitive);
    // Black at alpha 128 weighs 16 of 32 and the pixel beneath 16, which halves what is there. It
    // has to be drawn last.
    s.dl.primitive({0, 0, 0, 128}).texture_rectangle({.x0 = 200, .y0 = 10, .x1 = 310, .y1 = 60}).end();
}

}  // namespace

// Built on the first call and kept until the program ends, so references to the scenes stay valid.
const std::vector<GoldenScene>& golden_scenes() {
    static const std::vector<GoldenScene> scenes{{"copy_formats", 64, 48, copy_formats},
                                                 {"one_cycle", 64, 48, one_cycle},
                                                 {"backgrounds", 64, 48, backgrounds},
                                                 {"frame", 320, 240, frame}};
    return scenes;
}

// Reads the 16-bit target at the address all scenes draw to. The output must come from the same
// scene, as width and height are taken from the table.
std::vector<uint8_t> scene_pixels(const GoldenScene& scene, const RenderOutput& output) {
    return export_rgba16_target({output.rdram.data(), output.rdram.size()},
                                {framebuffer_address, scene.width, 0, 2}, scene.height);
}

}  // namespace vorn::gfx::test
