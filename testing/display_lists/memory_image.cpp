/*
 * Holds guest memory as single bytes, so the big-endian layout does not depend on the host's byte
 * order. Accesses through the methods here are checked against the end of the image before a byte
 * is touched, and the wider ones are built from the narrower. Textures go through two steps:
 * write_texture turns colours into raw values with encode_texel, then write_texels packs them at
 * the width the size code asks for.
 */
#include "testing/display_lists/memory_image.h"

#include <cstring>
#include <stdexcept>

namespace vorn::testing::display_lists {

namespace {

// The sum is taken in 64 bits because 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and pass. An
// access ending exactly at the image's end is accepted.
void check_range(uint64_t address, uint64_t bytes) {
    if (address + bytes > gfx::rdram_image_bytes) {
        throw std::out_of_range("write beyond the 8 MiB image");
    }
}

uint32_t channel(int32_t value) { return static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

}  // namespace

// A plain new[] leaves the bytes uninitialised, so they are cleared here.
MemoryImage::MemoryImage() : bytes_(new uint8_t[gfx::rdram_image_bytes]) {
    std::memset(bytes_.get(), 0, gfx::rdram_image_bytes);
}

void MemoryImage::put_u8(uint32_t address, uint8_t value) {
    check_range(address, 1);
    bytes_[address] = value;
}

void MemoryImage::put_u16(uint32_t address, uint16_t value) {
    check_range(address, 2);
    bytes_[address] = static_cast<uint8_t>(value >> 8);
    bytes_[address + 1] = static_cast<uint8_t>(value);
}

// Each half is checked on its own: a word that starts 2 bytes before the end stores its upper half
// and then throws.
void MemoryImage::put_u32(uint32_t address, uint32_t value) {
    put_u16(address, static_cast<uint16_t>(value >> 16));
    put_u16(address + 2, static_cast<uint16_t>(value));
}

uint16_t MemoryImage::u16(uint32_t address) const {
    check_range(address, 2);
    return static_cast<uint16_t>(bytes_[address] << 8 | bytes_[address + 1]);
}

uint32_t MemoryImage::u32(uint32_t address) const { return uint32_t{u16(address)} << 16 | u16(address + 2); }

void MemoryImage::write_texels(uint32_t address, uint32_t size, std::span<const uint32_t> raw) {
    for (size_t i = 0; i < raw.size(); ++i) {
        const uint32_t value = raw[i];
        switch (size) {
        // Two texels share a byte, and each store keeps the other nibble. Values 0xA and 0xB give
        // 0xAB; an odd count leaves the last low nibble as it was.
        case 0: {
            const uint32_t at = address + static_cast<uint32_t>(i / 2);
            check_range(at, 1);
            const uint8_t nibble = value & 15;
            bytes_[at] = (i & 1) ? (bytes_[at] & 0xF0) | nibble : static_cast<uint8_t>((bytes_[at] & 0x0F) | nibble << 4);
            break;
        }
        case 1:
            put_u8(address + static_cast<uint32_t>(i), static_cast<uint8_t>(value));
            break;
        case 2:
            put_u16(address + static_cast<uint32_t>(2 * i), static_cast<uint16_t>(value));
            break;
        default:
            put_u32(address + static_cast<uint32_t>(4 * i), value);
            break;
        }
    }
}

// All colours are encoded before the first store, so an unsupported format throws with memory
// unchanged.
void MemoryImage::write_texture(uint32_t address, uint32_t format, uint32_t size,
                                std::span<const gfx::Rgba> colours) {
    std::vector<uint32_t> raw;
    raw.reserve(colours.size());
    for (const gfx::Rgba& colour : colours) {
        raw.push_back(encode_texel(format, size, colour));
    }
    write_texels(address, size, raw);
}

void MemoryImage::write_halfwords(uint32_t address, std::span<const uint16_t> values) {
    for (size_t i = 0; i < values.size(); ++i) {
        put_u16(address + static_cast<uint32_t>(2 * i), values[i]);
    }
}

// Each colour channel is clamped and keeps its top five bits, and any nonzero alpha sets the
// lowest bit: (255, 0, 0, 255) gives 0xF801.
uint16_t rgba16(int r, int g, int b, int a) {
    return static_cast<uint16_t>((channel(r) >> 3) << 11 | (channel(g) >> 3) << 6 | (channel(b) >> 3) << 1 |
                                 (a != 0 ? 1 : 0));
}

// Format and size form one switch key, so size must stay within 0 to 3 or it would run into the
// format bits.
uint32_t encode_texel(uint32_t format, uint32_t size, const gfx::Rgba& colour) {
    const uint32_t i = channel(colour.r);
    const uint32_t a = channel(colour.a);
    switch (format << 2 | size) {
    case 0 << 2 | 2:
        return rgba16(colour.r, colour.g, colour.b, colour.a);
    case 0 << 2 | 3:
        return i << 24 | channel(colour.g) << 16 | channel(colour.b) << 8 | a;
    case 3 << 2 | 0:
        return (i >> 5) << 1 | (a != 0 ? 1 : 0);
    // 255 is 15 x 17, so dividing by 17 maps 8 bits to 4 and is exact for multiples of 17. Other
    // values round down: 254 gives 14.
    case 3 << 2 | 1:
        return (i / 17) << 4 | a / 17;
    case 3 << 2 | 2:
        return i << 8 | a;
    case 4 << 2 | 0:
        return i / 17;
    case 4 << 2 | 1:
        return i;
    default:
        throw std::invalid_argument("no encoding for this texel format and size");
    }
}

}  // namespace vorn::testing::display_lists
