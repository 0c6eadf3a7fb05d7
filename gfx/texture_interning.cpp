// The textures of a draw list: a snapshot of texture memory with the tile a
// rectangle names (or the white texel of the primitive-colour combine), kept
// once however many rectangles sample it, within a 64 MiB budget.
#include "gfx/display_list_interpreter.h"

namespace vorn::gfx {

namespace {

constexpr uint32_t tmem_texture_width = 1024;  // 10-bit s
constexpr uint32_t tmem_texture_height = 256;  // 8-bit t
constexpr uint64_t bytes_per_payload_texel = 16;

DrawTexture white_texel() {
    DrawTexture texture;
    texture.owned = true;
    texture.width = 1;
    texture.height = 1;
    texture.payload = {Rgba{255, 255, 255, 255}};
    return texture;
}

}  // namespace

uint32_t DisplayListInterpreter::texture_for_tile(uint32_t tile) {
    if (state_.combine == primitive_combine) {
        return intern_texture(white_texel());
    }
    const uint32_t tlut_mode = (state_.othermode_h >> 14) & 3;
    // Rectangles drawn from one load share a texture; with texture memory,
    // the tile and the palette mode unchanged, interning would find it again.
    LastTileTexture& last = last_tile_texture_;
    if (last.valid && last.tmem_generation == tmem_generation_ && last.tlut_mode == tlut_mode &&
        last.tile == tiles_[tile]) {
        return last.index;
    }
    // Built in place at the end of the list, so the 4 KiB snapshot is copied once.
    DrawTexture& texture = list_.textures.emplace_back();
    texture.width = tmem_texture_width;
    texture.height = tmem_texture_height;
    texture.tile = tiles_[tile];
    texture.tmem = tmem_;
    texture.tlut_mode = tlut_mode;
    const uint32_t index = intern_last_texture();
    last = {tmem_generation_, tlut_mode, tiles_[tile], index, true};
    return index;
}

uint32_t DisplayListInterpreter::intern_texture(DrawTexture texture) {
    list_.textures.push_back(std::move(texture));
    return intern_last_texture();
}

uint32_t DisplayListInterpreter::intern_last_texture() {
    DrawTexture& texture = list_.textures.back();
    try {
        texture.key = seams_.content_key(texture, service_ ? &service_ : nullptr);
    } catch (...) {
        list_.textures.pop_back();
        throw;
    }
    // The key only finds candidates: different textures with one key are both kept.
    const auto [first, last] = textures_by_key_.equal_range(texture.key);
    for (auto candidate = first; candidate != last; ++candidate) {
        if (same_contents(list_.textures[candidate->second], texture)) {
            list_.textures.pop_back();
            return candidate->second;
        }
    }
    const uint64_t bytes = texture_bytes_ + tmem_bytes + bytes_per_payload_texel * texture.payload.size();
    if (bytes > texture_budget_bytes) {
        list_.textures.pop_back();
        fail("Owned texture payload exceeds 64 MiB");
    }
    const auto index = static_cast<uint32_t>(list_.textures.size() - 1);
    textures_by_key_.emplace(texture.key, index);
    texture_bytes_ = bytes;
    return index;
}

}  // namespace vorn::gfx
