// Texel reads for the rasterizer's inner loops: the kind of a texture
// (its format through its palette, or its owned payload) is chosen once per
// rectangle, and each pixel's texel address is the sum of a part that
// depends on the column and a part that depends on the row. Results equal
// fetch_texel and the owned-texture wrap of texels.h.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "gfx/draw_list.h"
#include "gfx/texels.h"

namespace vorn::gfx {

enum class TexelKind : uint8_t { owned, rgba16, rgba32, ia4, ia8, ia16, i4, i8, ci4, ci8, refused };

// One axis's part of a texel address: a byte offset (an index for owned
// textures) and flags (4: odd row, address XOR 4; 1: the low nibble).
struct TexelPart {
    uint32_t add = 0;
    uint32_t flags = 0;
};

// Where a rectangle's texels come from.
struct TexelSource {
    TexelKind kind = TexelKind::refused;
    const uint8_t* tmem = nullptr;
    const Rgba* payload = nullptr;
    uint32_t mask = 0xFFF;       // TMEM address mask
    uint32_t tlut_mode = 0;
    uint32_t palette_base = 0;   // 16 x the palette of a 4-bit indexed tile
    const char* refusal = nullptr;  // thrown by the first texel read of a refused kind
};

// The source of a texture as a rectangle with palette mode `tlut_mode` samples it.
TexelSource texel_source(const DrawTexture& texture);

// The address part of texel index `i` along s, and of index `j` along t.
TexelPart s_part(const DrawTexture& texture, int32_t i);
TexelPart t_part(const DrawTexture& texture, int32_t j);

inline uint32_t tmem_address(const TexelSource& source, TexelPart s, TexelPart t) {
    return ((s.add + t.add) ^ ((s.flags | t.flags) & 4)) & source.mask;
}

template <TexelKind Kind>
inline Rgba fetch(const TexelSource& source, TexelPart s, TexelPart t) {
    const uint8_t* tmem = source.tmem;
    if constexpr (Kind == TexelKind::owned) {
        return source.payload[s.add + t.add];
    } else if constexpr (Kind == TexelKind::refused) {
        throw std::runtime_error(source.refusal);
    } else if constexpr (Kind == TexelKind::rgba32) {
        const uint32_t q = tmem_address(source, s, t) & 0x7FF;
        return {tmem[q], tmem[q + 1], tmem[q + 2048], tmem[q + 2049]};
    } else {
        const uint32_t q = tmem_address(source, s, t);
        if constexpr (Kind == TexelKind::rgba16) {
            return decode_rgba16(uint32_t{tmem[q]} << 8 | tmem[q + 1]);
        } else if constexpr (Kind == TexelKind::ia16) {
            return {tmem[q], tmem[q], tmem[q], tmem[q + 1]};
        } else if constexpr (Kind == TexelKind::ia8) {
            const int32_t i = (tmem[q] >> 4) * 17;
            return {i, i, i, (tmem[q] & 15) * 17};
        } else if constexpr (Kind == TexelKind::i8) {
            return {tmem[q], tmem[q], tmem[q], tmem[q]};
        } else if constexpr (Kind == TexelKind::ci8) {
            return palette_entry(tmem, tmem[q], source.tlut_mode);
        } else {
            const uint32_t raw = ((s.flags | t.flags) & 1) ? tmem[q] & 15u : tmem[q] >> 4u;
            if constexpr (Kind == TexelKind::ia4) {
                const int32_t i = static_cast<int32_t>(raw >> 1);
                const int32_t intensity = (i * 36) | (i >> 1);
                return {intensity, intensity, intensity, (raw & 1) ? 255 : 0};
            } else if constexpr (Kind == TexelKind::i4) {
                const int32_t i = static_cast<int32_t>(raw) * 17;
                return {i, i, i, i};
            } else {
                return palette_entry(tmem, raw + source.palette_base, source.tlut_mode);
            }
        }
    }
}

}  // namespace vorn::gfx
