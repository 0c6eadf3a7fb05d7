/*
 * Prepares what the inline fetch in the header needs, so that the per-pixel work is a sum, a flip
 * and a mask. texel_source picks the kind, base pointers and address mask once per texture, while
 * s_part and t_part turn a column and a row into offsets that can be added. An unsupported texture
 * is not rejected here: its kind stays refused, and fetch throws the stored message when a texel
 * is read.
 */
#include "gfx/texel_fetch.h"

namespace vorn::gfx {

namespace {

const char* const unsupported_format = "Unsupported texture format/size";
const char* const needs_tlut = "CI texture needs RGBA16/IA16 TLUT";
const char* const index_past_palette = "TLUT index exceeds 256";

TexelKind direct_kind(uint32_t format, uint32_t size) {
    // Sizes take two bits, so format and size pack into one distinct case value.
    switch (format << 2 | size) {
    case format_rgba << 2 | size_16:
        return TexelKind::rgba16;
    case format_rgba << 2 | size_32:
        return TexelKind::rgba32;
    case format_ia << 2 | size_4:
        return TexelKind::ia4;
    case format_ia << 2 | size_8:
        return TexelKind::ia8;
    case format_ia << 2 | size_16:
        return TexelKind::ia16;
    case format_i << 2 | size_4:
        return TexelKind::i4;
    case format_i << 2 | size_8:
        return TexelKind::i8;
    default:
        return TexelKind::refused;
    }
}

}  // namespace

TexelSource texel_source(const DrawTexture& texture) {
    TexelSource source;
    if (texture.owned) {
        source.kind = TexelKind::owned;
        source.payload = texture.payload.data();
        return source;
    }
    const TileDescriptor& tile = texture.tile;
    source.tmem = texture.tmem.data();
    source.tlut_mode = texture.tlut_mode;
    const bool paletted = texture.tlut_mode == tlut_rgba16 || texture.tlut_mode == tlut_ia16;
    if (tile.format != format_ci) {
        source.kind = direct_kind(tile.format, tile.size);
        // Set for supported kinds too, but fetch reads it just for refused ones.
        source.refusal = unsupported_format;
        return source;
    }
    // With a palette, indices wrap within the lower 2 KiB, since entries occupy the upper half.
    source.mask = paletted ? 0x7FF : 0xFFF;
    if (tile.size > size_8 || !paletted) {
        source.refusal = needs_tlut;
    } else if (tile.size == size_4 && tile.palette > 15) {
        source.refusal = index_past_palette;  // every index is past the last entry
    } else {
        source.kind = tile.size == size_8 ? TexelKind::ci8 : TexelKind::ci4;
        // Palette 3 gives 48, so index 5 reads entry 53.
        source.palette_base = 16 * tile.palette;
    }
    return source;
}

TexelPart s_part(const DrawTexture& texture, int32_t i) {
    if (texture.owned) {
        return {static_cast<uint32_t>(i), 0};
    }
    switch (texture.tile.size) {
    case size_4:
        // Texel 5 is the low nibble of byte 2.
        return {static_cast<uint32_t>(i >> 1), static_cast<uint32_t>(i & 1)};
    case size_8:
        return {static_cast<uint32_t>(i), 0};
    default:
        // 32-bit texels also advance 2 bytes, as their other half lies 2048 bytes higher.
        return {2 * static_cast<uint32_t>(i), 0};
    }
}

TexelPart t_part(const DrawTexture& texture, int32_t j) {
    if (texture.owned) {
        return {static_cast<uint32_t>(j) * texture.width, 0};
    }
    const TileDescriptor& tile = texture.tile;
    return {((static_cast<uint32_t>(j) & 0xFF) * tile.line + tile.tmem) * 8, (static_cast<uint32_t>(j) & 1) * 4};
}

}  // namespace vorn::gfx
