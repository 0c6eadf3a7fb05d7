// Texture memory and texels: decoding every supported texel format, reading
// a texel of a tile from texture memory (with its palette), and copying a
// palette into texture memory.
//
// Texture memory is 4096 bytes addressed in 8-byte words by the tiles. Its
// upper half holds palettes: entry i is the 16-bit value at bytes 2048 + 8i
// (high) and 2049 + 8i (low). A 32-bit texel keeps red and green in the lower
// half and blue and alpha at the same offset plus 2048. Odd texel rows have
// their byte addresses XORed with 4.
#pragma once

#include <cstdint>

#include "gfx/draw_list.h"

namespace vorn::gfx {

enum TexelFormat : uint32_t { format_rgba = 0, format_ci = 2, format_ia = 3, format_i = 4 };
enum TexelSize : uint32_t { size_4 = 0, size_8 = 1, size_16 = 2, size_32 = 3 };

// Palette modes (othermode_h bits 14-15).
inline constexpr uint32_t tlut_rgba16 = 2;
inline constexpr uint32_t tlut_ia16 = 3;
inline constexpr uint32_t palette_tmem_offset = 2048;

// A raw texel value (right-aligned) as RGBA. Throws "Unsupported texture
// format/size" for colour-indexed and other unsupported combinations.
Rgba decode_texel(uint32_t format, uint32_t size, uint32_t raw);

// An RGBA 5551 value as RGBA; a 5-bit channel c expands to (c << 3) | (c >> 2).
inline Rgba decode_rgba16(uint32_t raw) {
    const auto expand = [](uint32_t c) { return static_cast<int32_t>((c << 3) | (c >> 2)); };
    return {expand((raw >> 11) & 31), expand((raw >> 6) & 31), expand((raw >> 1) & 31), (raw & 1) ? 255 : 0};
}

// Palette entry `index` (0 to 255) decoded by a palette mode: RGBA 16 for
// mode 2, intensity and alpha bytes otherwise.
Rgba palette_entry(const uint8_t* tmem, uint32_t index, uint32_t tlut_mode);

// One texel of a texture-memory tile at integer coordinates (already through
// the coordinate rules).
Rgba fetch_texel(const uint8_t* tmem, const TileDescriptor& tile, int32_t s, int32_t t, uint32_t tlut_mode);

// Copies `count` 16-bit palette entries from the image, starting at texel
// (uls >> 2, ult >> 2) of a source `width` texels wide, into texture memory
// from 8-byte word `tmem_word` on, each entry four times over its word.
void load_tlut(uint8_t* tmem, RdramView image, uint32_t address, uint32_t width, uint32_t size, uint32_t tmem_word,
               uint32_t count, uint32_t uls, uint32_t ult);

}  // namespace vorn::gfx
