/*
 * Packs typed arguments into pairs of 32-bit words and stores them one after another in a
 * MemoryImage. Each emitter ends in command(), which writes at the cursor, moves it on 8 bytes and
 * returns the writer, so commands land in call order and calls can be chained. No terminator is
 * added on its own: the caller emits end() or branch(). The two object writers at the bottom stand
 * apart, filling a structure at a given address without touching a cursor.
 */
#include "testing/display_lists/display_list_writer.h"

#include <cmath>

namespace vorn::testing::display_lists {

namespace {

// Halves round away from zero. A negative result becomes two's complement, so callers keep the low
// bits they need: -1.5 texels at scale 32 is -48, which fixed_s10_5 masks to 0xFFD0.
uint32_t fixed(double value, double scale) { return static_cast<uint32_t>(std::lround(value * scale)); }

// Wraps instead of clamping: 256 becomes 0 and -1 becomes 255.
uint32_t byte(int32_t value) { return static_cast<uint32_t>(value) & 0xFF; }

}  // namespace

// Twelve bits hold up to 1023.75: 320 pixels give 0x500, while 1024 wraps to 0.
uint32_t fixed_10_2(double pixels) { return fixed(pixels, 4) & 0xFFF; }
uint32_t fixed_s10_5(double texels) { return fixed(texels, 32) & 0xFFFF; }
uint32_t fixed_s5_10(double texels_per_pixel) { return fixed(texels_per_pixel, 1024) & 0xFFFF; }

// The cursor moves only after both stores, so when put_u32 throws at the end of the image,
// address() still names the failed command.
DisplayListWriter& DisplayListWriter::command(uint32_t w0, uint32_t w1) {
    image_.put_u32(next_, w0);
    image_.put_u32(next_ + 4, w1);
    next_ += 8;
    return *this;
}

// The value is not shifted here, so it must already sit at its place in the word, and length must
// be at least 1. For bits 21 and 20, position is 10 and length 2, which makes the low half of the
// first word 0x0A01.
DisplayListWriter& DisplayListWriter::other_mode_l(uint32_t position, uint32_t length, uint32_t value) {
    return command(0xE2000000 | position << 8 | (length - 1), value);
}

DisplayListWriter& DisplayListWriter::other_mode_h(uint32_t position, uint32_t length, uint32_t value) {
    return command(0xE3000000 | position << 8 | (length - 1), value);
}

// One call emits three commands, so address() moves by 24 bytes. The lower-right corner goes in
// the first word and the upper-left in the second.
DisplayListWriter& DisplayListWriter::texture_rectangle(const TextureRectangle& rect) {
    const uint32_t opcode = rect.flip ? 0xE5000000 : 0xE4000000;
    command(opcode | fixed_10_2(rect.x1) << 12 | fixed_10_2(rect.y1),
            rect.tile << 24 | fixed_10_2(rect.x0) << 12 | fixed_10_2(rect.y0));
    command(0xE1000000, fixed_s10_5(rect.s) << 16 | fixed_s10_5(rect.t));
    return command(0xF1000000, fixed_s5_10(rect.dsdx) << 16 | fixed_s5_10(rect.dtdy));
}

DisplayListWriter& DisplayListWriter::scissor(double x0, double y0, double x1, double y1, uint32_t field) {
    return command(0xED000000 | fixed_10_2(x0) << 12 | fixed_10_2(y0),
                   field << 24 | fixed_10_2(x1) << 12 | fixed_10_2(y1));
}

// Shared by the three tile commands that carry two corners. The opcode comes as a bare byte and is
// shifted into place here.
DisplayListWriter& DisplayListWriter::texel_limits(uint32_t opcode, uint32_t tile, double uls, double ult, double lrs,
                                                   double lrt) {
    return command(opcode << 24 | fixed_10_2(uls) << 12 | fixed_10_2(ult),
                   tile << 24 | fixed_10_2(lrs) << 12 | fixed_10_2(lrt));
}

// The last entry is inclusive: first 0 and count 16 give 15, stored as 60 in 10.2. Count must be
// at least 1.
DisplayListWriter& DisplayListWriter::load_palette(uint32_t tile, uint32_t first, uint32_t count, uint32_t row) {
    return texel_limits(0xF0, tile, first, row, first + count - 1, row);
}

DisplayListWriter& DisplayListWriter::tile_size(uint32_t tile, double uls, double ult, double lrs, double lrt) {
    return texel_limits(0xF2, tile, uls, ult, lrs, lrt);
}

DisplayListWriter& DisplayListWriter::load_tile(uint32_t tile, double uls, double ult, double lrs, double lrt) {
    return texel_limits(0xF4, tile, uls, ult, lrs, lrt);
}

// Fields are not masked, so a value too wide for its field changes the neighbour: palette 16 would
// set the lowest bit of the tile number.
DisplayListWriter& DisplayListWriter::set_tile(const TileSetting& t) {
    return command(0xF5000000 | t.format << 21 | t.size << 19 | t.line << 9 | t.tmem,
                   t.tile << 24 | t.palette << 20 | t.cmt << 18 | t.maskt << 14 | t.shiftt << 10 | t.cms << 8 |
                       t.masks << 4 | t.shifts);
}

DisplayListWriter& DisplayListWriter::texture_image(uint32_t format, uint32_t size, uint32_t width,
                                                    uint32_t address_word) {
    return command(0xFD000000 | format << 21 | size << 19 | (width - 1), address_word);
}

// Width is stored minus one and must not be 0. A 320-pixel image with the default format and size
// gives 0xFF10013F as its first word.
DisplayListWriter& DisplayListWriter::color_image(uint32_t address_word, uint32_t width, uint32_t format,
                                                  uint32_t size) {
    return command(0xFF000000 | format << 21 | size << 19 | (width - 1), address_word);
}

DisplayListWriter& DisplayListWriter::colour_command(uint32_t opcode, const gfx::Rgba& colour) {
    return command(opcode << 24, byte(colour.r) << 24 | byte(colour.g) << 16 | byte(colour.b) << 8 | byte(colour.a));
}

// Count is stored minus one, so 16 entries become 15. The unused fields are written as zero so
// that an object placed over older data keeps none of it.
void write_palette_object(MemoryImage& image, uint32_t address, const PaletteObject& object) {
    image.put_u32(address, object.type);
    image.put_u32(address + 4, object.image);
    image.put_u16(address + 8, static_cast<uint16_t>(object.head));
    image.put_u16(address + 10, static_cast<uint16_t>(object.count - 1));
    image.put_u16(address + 12, 0);
    image.put_u16(address + 14, static_cast<uint16_t>(object.state_id));
    image.put_u32(address + 16, 0);
    image.put_u32(address + 20, 0);
}

// Three scales are in use: 32 steps per texel for the image origin, 4 per pixel or texel for sizes
// and frame positions, and 1024 for the scale factors, where 1.0 is 0x400.
void write_background_object(MemoryImage& image, uint32_t address, const BackgroundObject& o) {
    const auto half = [&](uint32_t offset, uint32_t value) { image.put_u16(address + offset, static_cast<uint16_t>(value)); };
    half(0, fixed(o.image_x, 32));
    half(2, o.image_w * 4);
    // The frame position may be negative: -2.5 pixels become -10, which half() cuts to 0xFFF6.
    half(4, static_cast<uint32_t>(std::lround(o.frame_x * 4)));
    half(6, fixed(o.frame_w, 4));
    half(8, fixed(o.image_y, 32));
    half(10, o.image_h * 4);
    half(12, static_cast<uint32_t>(std::lround(o.frame_y * 4)));
    half(14, fixed(o.frame_h, 4));
    image.put_u32(address + 16, o.image);
    half(20, o.load_method);
    image.put_u8(address + 22, static_cast<uint8_t>(o.format));
    image.put_u8(address + 23, static_cast<uint8_t>(o.size));
    half(24, o.palette);
    half(26, o.flip);
    half(28, fixed(o.scale_w, 1024));
    half(30, fixed(o.scale_h, 1024));
    image.put_u32(address + 32, static_cast<uint32_t>(o.image_y_orig));
    image.put_u32(address + 36, 0);
}

}  // namespace vorn::testing::display_lists
