// Writes display lists into a MemoryImage, one typed emitter per command the
// interpreter supports, taking pixels and texels and encoding the 10.2,
// S10.5 and S5.10 fixed-point fields. Addresses given to emitters are
// physical unless the emitter takes a raw address word.
#pragma once

#include <cstdint>

#include "gfx/draw_list.h"
#include "testing/display_lists/memory_image.h"

namespace vorn::testing::display_lists {

// Pixels and texels to fixed point; values are rounded to the nearest step.
uint32_t fixed_10_2(double pixels);
uint32_t fixed_s10_5(double texels);
uint32_t fixed_s5_10(double texels_per_pixel);

// The direct-address form of a physical address (bit 31 set).
inline uint32_t direct(uint32_t physical) { return physical | 0x80000000u; }
// A segmented address word.
inline uint32_t segmented(uint32_t segment, uint32_t offset) { return segment << 24 | offset; }

// Other-mode fields.
inline constexpr uint32_t cycle_one = 0u << 20;
inline constexpr uint32_t cycle_two = 1u << 20;
inline constexpr uint32_t cycle_copy = 2u << 20;
inline constexpr uint32_t cycle_fill = 3u << 20;
inline constexpr uint32_t othermode_tlut_none = 0u << 14;
inline constexpr uint32_t othermode_tlut_rgba16 = 2u << 14;
inline constexpr uint32_t othermode_tlut_ia16 = 3u << 14;
inline constexpr uint32_t texture_filter = 1u << 13;

inline constexpr uint32_t dither_magic_square = 0u << 6;
inline constexpr uint32_t dither_bayer = 1u << 6;
inline constexpr uint32_t dither_noise = 2u << 6;
inline constexpr uint32_t dither_none = 3u << 6;
inline constexpr uint32_t alpha_compare = 1u << 0;
inline constexpr uint32_t dithered_alpha = 1u << 1;
inline constexpr uint32_t coverage_times_alpha = 1u << 12;

// The low other-mode word's blender: force blend with the inputs P, A, M, B
// (first-cycle fields).
inline constexpr uint32_t blender(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return p << 30 | a << 26 | m << 22 | b << 18 | 1u << 14;
}

// Combine that gives the primitive colour and alpha.
inline constexpr uint64_t combine_primitive = 0xFCFFFFFFFFFDF6FBull;

// The combine words of a one-cycle combiner, (A - B) x C + D for colour and
// for alpha, by input codes (the first-cycle fields left zero).
inline constexpr uint64_t one_cycle_combine(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t alpha_a,
                                            uint32_t alpha_b, uint32_t alpha_c, uint32_t alpha_d) {
    const uint32_t w0 = 0xFC000000 | (a & 0xF) << 5 | (c & 0x1F);
    const uint32_t w1 = (b & 0xF) << 24 | (alpha_a & 7) << 21 | (alpha_c & 7) << 18 | (d & 7) << 6 |
                        (alpha_b & 7) << 3 | (alpha_d & 7);
    return uint64_t{w0} << 32 | w1;
}
// Colour and alpha straight from the texel.
inline constexpr uint64_t combine_texel = one_cycle_combine(15, 15, 31, 1, 7, 7, 7, 1);

struct TileSetting {
    uint32_t tile = 0;
    uint32_t format = 0;
    uint32_t size = 2;
    uint32_t line = 0;  // 8-byte words
    uint32_t tmem = 0;  // 8-byte words
    uint32_t palette = 0;
    uint32_t cms = 0, masks = 0, shifts = 0;
    uint32_t cmt = 0, maskt = 0, shiftt = 0;
};

struct TextureRectangle {
    uint32_t tile = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels; (x1, y1) exclusive in one-cycle mode
    double s = 0, t = 0;                    // texels at (x0, y0)
    double dsdx = 1, dtdy = 1;              // texels per pixel
    bool flip = false;
};

class DisplayListWriter {
public:
    DisplayListWriter(MemoryImage& image, uint32_t address) : image_(image), start_(address), next_(address) {}

    uint32_t start() const { return start_; }
    // Where the next command goes.
    uint32_t address() const { return next_; }

    DisplayListWriter& command(uint32_t w0, uint32_t w1);

    // Microcode commands.
    DisplayListWriter& end() { return command(0xDF000000, 0); }
    DisplayListWriter& call(uint32_t address_word) { return command(0xDE000000, address_word); }
    DisplayListWriter& branch(uint32_t address_word) { return command(0xDE010000, address_word); }
    DisplayListWriter& segment(uint32_t index, uint32_t base) { return command(0xDB060000 | index * 4, base); }
    // Sets `length` bits from bit `position` (counted from the top) of an other-mode word.
    DisplayListWriter& other_mode_l(uint32_t position, uint32_t length, uint32_t value);
    DisplayListWriter& other_mode_h(uint32_t position, uint32_t length, uint32_t value);
    DisplayListWriter& texture_rectangle(const TextureRectangle& rect);
    DisplayListWriter& palette_object(uint32_t address_word) { return command(0x05000000, address_word); }
    DisplayListWriter& background(uint32_t address_word) { return command(0x09000000, address_word); }
    DisplayListWriter& background_copy(uint32_t address_word) { return command(0x0A000000, address_word); }

    // Rasterizer commands.
    DisplayListWriter& sync_load() { return command(0xE6000000, 0); }
    DisplayListWriter& sync_pipe() { return command(0xE7000000, 0); }
    DisplayListWriter& sync_tile() { return command(0xE8000000, 0); }
    DisplayListWriter& sync_full() { return command(0xE9000000, 0); }
    DisplayListWriter& scissor(double x0, double y0, double x1, double y1, uint32_t field = 0);
    DisplayListWriter& other_modes(uint32_t high, uint32_t low) { return command(0xEF000000 | (high & 0xFFFFFF), low); }
    DisplayListWriter& load_palette(uint32_t tile, uint32_t first, uint32_t count, uint32_t row = 0);
    DisplayListWriter& tile_size(uint32_t tile, double uls, double ult, double lrs, double lrt);
    DisplayListWriter& load_tile(uint32_t tile, double uls, double ult, double lrs, double lrt);
    DisplayListWriter& set_tile(const TileSetting& tile);
    DisplayListWriter& fog(const gfx::Rgba& colour) { return colour_command(0xF8, colour); }
    DisplayListWriter& blend(const gfx::Rgba& colour) { return colour_command(0xF9, colour); }
    DisplayListWriter& primitive(const gfx::Rgba& colour) { return colour_command(0xFA, colour); }
    DisplayListWriter& environment(const gfx::Rgba& colour) { return colour_command(0xFB, colour); }
    DisplayListWriter& combine(uint64_t both_words) {
        return command(static_cast<uint32_t>(both_words >> 32) | 0xFC000000, static_cast<uint32_t>(both_words));
    }
    DisplayListWriter& texture_image(uint32_t format, uint32_t size, uint32_t width, uint32_t address_word);
    DisplayListWriter& color_image(uint32_t address_word, uint32_t width, uint32_t format = 0, uint32_t size = 2);

private:
    DisplayListWriter& colour_command(uint32_t opcode, const gfx::Rgba& colour);
    DisplayListWriter& texel_limits(uint32_t opcode, uint32_t tile, double uls, double ult, double lrs, double lrt);

    MemoryImage& image_;
    uint32_t start_;
    uint32_t next_;
};

// The object a palette-load command names (24 bytes).
struct PaletteObject {
    uint32_t type = 0x30;
    uint32_t image = 0;  // address word
    uint32_t head = 256;  // TMEM word of the first entry
    uint32_t count = 16;  // entries
    uint32_t state_id = 0;
};
void write_palette_object(MemoryImage& image, uint32_t address, const PaletteObject& object);

// The object a background command names (40 bytes), fields in pixels and
// texels where the object holds fixed point.
struct BackgroundObject {
    double image_x = 0, image_y = 0;  // first texel shown
    uint32_t image_w = 0, image_h = 0;  // texels
    double frame_x = 0, frame_y = 0, frame_w = 0, frame_h = 0;  // pixels
    uint32_t image = 0;  // address word
    uint32_t load_method = 0xFFF4;
    uint32_t format = 0, size = 2, palette = 0, flip = 0;
    double scale_w = 1, scale_h = 1;  // texels per pixel (one-cycle form)
    int32_t image_y_orig = 0;
};
void write_background_object(MemoryImage& image, uint32_t address, const BackgroundObject& object);

}  // namespace vorn::testing::display_lists
