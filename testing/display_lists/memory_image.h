// An 8 MiB guest memory image in the console's big-endian byte order, for
// display-list tests and benchmarks: plain stores and texture writers for
// every texel format the renderer reads. The image is one allocation of
// exactly 8 MiB, so a sanitizer reports any read beyond guest memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "gfx/draw_list.h"

namespace vorn::testing::display_lists {

class MemoryImage {
public:
    MemoryImage();  // all zero

    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    static constexpr size_t size() { return gfx::rdram_image_bytes; }
    gfx::RdramView view() const { return {bytes_.get(), size()}; }

    void put_u8(uint32_t address, uint8_t value);
    void put_u16(uint32_t address, uint16_t value);
    void put_u32(uint32_t address, uint32_t value);
    uint16_t u16(uint32_t address) const;
    uint32_t u32(uint32_t address) const;

    // Raw texel values packed at 4, 8, 16 or 32 bits each (size 0 to 3),
    // the first 4-bit value in the high nibble.
    void write_texels(uint32_t address, uint32_t size, std::span<const uint32_t> raw);
    // Colours encoded in a non-indexed format (RGBA 16/32, IA 4/8/16, I 4/8).
    void write_texture(uint32_t address, uint32_t format, uint32_t size, std::span<const gfx::Rgba> colours);
    // Palette entries (16-bit values).
    void write_halfwords(uint32_t address, std::span<const uint16_t> values);

private:
    std::unique_ptr<uint8_t[]> bytes_;
};

// The raw value of a colour in a non-indexed format; intensity formats take
// red as the intensity. Decoding it gives the colour back when the colour
// is representable.
uint32_t encode_texel(uint32_t format, uint32_t size, const gfx::Rgba& colour);
uint16_t rgba16(int r, int g, int b, int a);

}  // namespace vorn::testing::display_lists
