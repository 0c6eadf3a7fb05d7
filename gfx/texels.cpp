/*
 * Reads texels out of texture memory and expands them to 8-bit RGBA channels. fetch_texel() finds
 * a texel's raw bits by the tile's layout, then passes them to decode_texel() or, for
 * colour-indexed tiles, to palette_entry(). load_tlut() writes the palette layout that
 * palette_entry() reads, so the two must change together. Unsupported formats and invalid loads
 * throw.
 */
#include "gfx/texels.h"

#include <stdexcept>

namespace vorn::gfx {

namespace {

[[noreturn]] void throw_unsupported_format() { throw std::runtime_error("Unsupported texture format/size"); }

Rgba grey(int32_t intensity, int32_t alpha) { return {intensity, intensity, intensity, alpha}; }

}  // namespace

Rgba decode_texel(uint32_t format, uint32_t size, uint32_t raw) {
    switch (format) {
    case format_rgba:
        if (size == size_16) {
            return decode_rgba16(raw & 0xFFFF);
        }
        if (size == size_32) {
            return {static_cast<int32_t>(raw >> 24), static_cast<int32_t>((raw >> 16) & 0xFF),
                    static_cast<int32_t>((raw >> 8) & 0xFF), static_cast<int32_t>(raw & 0xFF)};
        }
        break;
    case format_ia:
        if (size == size_4) {
            const int32_t i = static_cast<int32_t>((raw >> 1) & 7);
            // Repeats the three bits to fill eight: i = 5 gives 180 | 2 = 182, and i = 7 gives 252
            // | 3 = 255.
            return grey((i * 36) | (i >> 1), (raw & 1) ? 255 : 0);
        }
        if (size == size_8) {
            // Multiplying by 17 copies a nibble into both halves of the byte, so 10 becomes 170
            // and 15 becomes 255.
            return grey(static_cast<int32_t>((raw >> 4) & 15) * 17, static_cast<int32_t>(raw & 15) * 17);
        }
        if (size == size_16) {
            return grey(static_cast<int32_t>((raw >> 8) & 0xFF), static_cast<int32_t>(raw & 0xFF));
        }
        break;
    case format_i:
        if (size == size_4) {
            const int32_t i = static_cast<int32_t>(raw & 15) * 17;
            return grey(i, i);
        }
        if (size == size_8) {
            const int32_t i = static_cast<int32_t>(raw & 0xFF);
            return grey(i, i);
        }
        break;
    default:
        break;
    }
    throw_unsupported_format();
}

Rgba palette_entry(const uint8_t* tmem, uint32_t index, uint32_t tlut_mode) {
    // Reads the first of the four copies load_tlut() stores in the word; index 255 ends at byte
    // 4089, still inside texture memory.
    const uint32_t high = tmem[palette_tmem_offset + 8 * index];
    const uint32_t low = tmem[palette_tmem_offset + 8 * index + 1];
    if (tlut_mode == tlut_rgba16) {
        return decode_rgba16(high << 8 | low);
    }
    return grey(static_cast<int32_t>(high), static_cast<int32_t>(low));
}

Rgba fetch_texel(const uint8_t* tmem, const TileDescriptor& tile, int32_t s, int32_t t, uint32_t tlut_mode) {
    const bool paletted = tlut_mode == tlut_rgba16 || tlut_mode == tlut_ia16;
    const bool indexed = tile.format == format_ci;
    // Line and tmem count 8-byte words: t = 3, line = 8 and tmem = 16 give byte (24 + 16) * 8 =
    // 320. Rows repeat after 256.
    const uint32_t row = ((static_cast<uint32_t>(t) & 0xFF) * tile.line + tile.tmem) * 8;
    const uint32_t odd = (static_cast<uint32_t>(t) & 1) * 4;
    // Indexed texels wrap within the lower 2 KiB, so they never read the palettes above it as
    // texels.
    const uint32_t mask = indexed && paletted ? 0x7FF : 0xFFF;
    const uint32_t us = static_cast<uint32_t>(s);
    uint32_t raw = 0;
    switch (tile.size) {
    case size_32: {
        // The row is a multiple of 8 and the column offset is even, so q is at most 0x7FE and q +
        // 2049 stays within the 4 KiB.
        const uint32_t q = ((row + 2 * us) ^ odd) & 0x7FF;
        raw = uint32_t{tmem[q]} << 24 | uint32_t{tmem[q + 1]} << 16 | uint32_t{tmem[q + 2048]} << 8 |
              tmem[q + 2049];
        break;
    }
    case size_16: {
        const uint32_t q = ((row + 2 * us) ^ odd) & mask;
        raw = uint32_t{tmem[q]} << 8 | tmem[(q + 1) & 0xFFF];
        break;
    }
    case size_8:
        raw = tmem[((row + us) ^ odd) & mask];
        break;
    default: {
        const uint8_t byte = tmem[((row + static_cast<uint32_t>(s >> 1)) ^ odd) & mask];
        // Even texels are in the high nibble, odd ones in the low.
        raw = (s & 1) ? byte & 15u : byte >> 4;
        break;
    }
    }
    if (!indexed) {
        return decode_texel(tile.format, tile.size, raw);
    }
    if (tile.size > size_8 || !paletted) {
        throw std::runtime_error("CI texture needs RGBA16/IA16 TLUT");
    }
    // A 4-bit index picks within one of the 16-entry palettes: palette 3 with raw 5 is entry 53.
    const uint32_t index = tile.size == size_8 ? raw : raw + 16 * tile.palette;
    if (index > 255) {
        throw std::runtime_error("TLUT index exceeds 256");
    }
    return palette_entry(tmem, index, tlut_mode);
}

void load_tlut(uint8_t* tmem, RdramView image, uint32_t address, uint32_t width, uint32_t size, uint32_t tmem_word,
               uint32_t count, uint32_t uls, uint32_t ult) {
    // The word range is tested before 512 - tmem_word is evaluated, so that subtraction cannot
    // wrap below zero.
    if (size != size_16 || tmem_word < 256 || tmem_word > 511 || count > 512 - tmem_word) {
        throw std::runtime_error("Invalid TLUT load");
    }
    // Limits have two fraction bits, dropped here. The sum is 64-bit so that a large row or
    // address cannot wrap past the bounds check.
    const uint64_t source = address + (uint64_t{ult >> 2} * width + (uls >> 2)) * 2;
    if (count > 0 && source + uint64_t{count} * 2 > image.size) {
        throw std::runtime_error("Texture read outside RDRAM");
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t high = image.data[source + 2 * k];
        const uint8_t low = image.data[source + 2 * k + 1];
        uint8_t* word = tmem + (tmem_word + k) * 8;
        for (int i = 0; i < 8; i += 2) {
            word[i] = high;
            word[i + 1] = low;
        }
    }
}

}  // namespace vorn::gfx
