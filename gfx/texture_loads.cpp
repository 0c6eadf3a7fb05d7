// The commands that describe tiles and fill texture memory: set tile, load
// tile, load palette and the object palette load, with the check that the
// texture data was not drawn earlier in the same list.
#include <cstring>
#include <stdexcept>

#include "gfx/display_list_interpreter.h"
#include "gfx/texels.h"

namespace vorn::gfx {

namespace {

constexpr uint32_t palette_object_type = 0x30;
constexpr uint32_t max_loaded_extent = 1024;

// A load's texel limits (10.2), from the command words.
struct LoadLimits {
    uint32_t uls, ult, lrs, lrt;
};

// Both ends are inclusive, which is why the loads add one when they count texels and rows.
LoadLimits load_limits(uint32_t w0, uint32_t w1) {
    return {(w0 >> 12) & 0xFFF, w0 & 0xFFF, (w1 >> 12) & 0xFFF, w1 & 0xFFF};
}

// Copies `bytes` bytes of one row into texture memory from byte `base` on
// (a multiple of 8), addresses XORed with `odd` and wrapped at 4 KiB.
void copy_row(uint8_t* tmem, const uint8_t* source, uint32_t base, uint32_t odd, uint32_t bytes) {
    uint32_t done = 0;
    if (base + bytes <= tmem_bytes) {
        // Unwrapped: whole 8-byte words at once, their halves swapped on odd rows.
        done = bytes & ~7u;
        // Because base is a multiple of 8, XORing the target address with 4 is the same as
        // swapping the source halves: on an odd row target bytes 0 to 3 receive source bytes 4 to
        // 7.
        for (uint32_t j = 0; j < done; j += 8) {
            std::memcpy(tmem + base + j, source + j + odd, 4);
            std::memcpy(tmem + base + j + 4, source + j + (odd ^ 4), 4);
        }
    }
    // Handles the tail after the last whole word, or the entire row when it would wrap. On an odd
    // row of 11 bytes, source byte 8 lands at base + 12.
    for (uint32_t j = done; j < bytes; ++j) {
        tmem[((base + j) ^ odd) & 0xFFF] = source[j];
    }
}

// Copies a rows x texels block of the source into texture memory at the
// tile, odd rows with their byte addresses XORed with 4.
void copy_into_tmem(uint8_t* tmem, const uint8_t* source, const TileDescriptor& tile, uint32_t width, uint32_t size,
                    const LoadLimits& limits, uint32_t rows, uint32_t texels) {
    for (uint32_t m = 0; m < rows; ++m) {
        const uint32_t base = (m * tile.line + tile.tmem) * 8;
        // Parity counts from the load's first row, not the source image's, so it matches the row
        // parity fetch_texel() uses.
        const uint32_t odd = (m & 1) * 4;
        const uint64_t first = (uint64_t{limits.ult >> 2} + m) * width + (limits.uls >> 2);
        if (size == size_8 || size == size_16) {
            const uint32_t texel_bytes = size == size_8 ? 1 : 2;
            copy_row(tmem, source + first * texel_bytes, base, odd, texels * texel_bytes);
            continue;
        }
        for (uint32_t k = 0; k < texels; ++k) {
            const uint64_t p = first + k;
            if (size == size_4) {
                const uint8_t byte = source[p / 2];
                // Source and target nibbles are chosen separately, since a load may start on an
                // odd texel: with first = 3, texel k = 0 comes from a low nibble and goes into a
                // high one. The target's other nibble is kept.
                const uint8_t nibble = (p & 1) ? byte & 15 : byte >> 4;
                uint8_t& target = tmem[((base + k / 2) ^ odd) & 0xFFF];
                target = (k & 1) ? (target & 0xF0) | nibble : static_cast<uint8_t>((target & 0x0F) | nibble << 4);
                continue;
            }
            // Each half of texture memory takes two of the four bytes, so a texel advances the
            // offset by 2 and wraps at 2 KiB.
            const uint32_t q = ((base + 2 * k) ^ odd) & 0x7FF;
            tmem[q] = source[4 * p];
            tmem[q + 1] = source[4 * p + 1];
            tmem[q + palette_tmem_offset] = source[4 * p + 2];
            tmem[q + palette_tmem_offset + 1] = source[4 * p + 3];
        }
    }
}

}  // namespace

// Rewrites the descriptor's fields but leaves its uls, ult, lrs and lrt as they were. The
// generation stays the same because texture_for_tile() compares the tile itself.
void DisplayListInterpreter::set_tile(uint32_t w0, uint32_t w1) {
    TileDescriptor& tile = tiles_[(w1 >> 24) & 7];
    tile.format = (w0 >> 21) & 7;
    tile.size = (w0 >> 19) & 3;
    tile.line = (w0 >> 9) & 0x1FF;
    tile.tmem = w0 & 0x1FF;
    tile.palette = (w1 >> 20) & 0xF;
    tile.cmt = (w1 >> 18) & 3;
    tile.maskt = (w1 >> 14) & 0xF;
    tile.shiftt = (w1 >> 10) & 0xF;
    tile.cms = (w1 >> 8) & 3;
    tile.masks = (w1 >> 4) & 0xF;
    tile.shifts = w1 & 0xF;
}

// Copies a rectangle of the current texture image into texture memory at the tile's address. All
// checks come before the copy, and the generation is raised only after it.
void DisplayListInterpreter::load_tile(uint32_t w0, uint32_t w1) {
    const TileDescriptor& tile = tiles_[(w1 >> 24) & 7];
    const LoadLimits limits = load_limits(w0, w1);
    if (limits.lrs < limits.uls || limits.lrt < limits.ult) {
        fail("Reversed LOADTILE limits", w0, w1);
    }
    const uint64_t address = texture_image_.address;
    const uint64_t width = texture_image_.width;
    const uint64_t bits = uint64_t{4} << texture_image_.size;
    // The end is rounded up and the start down to whole bytes, which matters for 4-bit texels:
    // texels 3 to 6 of row 0 give start 12 / 8 = 1 and end 35 / 8 = 4, the end being exclusive.
    const uint64_t end = ((width * (limits.lrt >> 2) + (limits.lrs >> 2) + 1) * bits + 7) / 8;
    const uint64_t start = (width * (limits.ult >> 2) + (limits.uls >> 2)) * bits / 8;
    if (address + end > list_.rdram.size()) {
        fail("LOADTILE source exceeds snapshot", w0, w1);
    }
    require_range(address + start, end - start);
    // The range runs from the first texel to the last across all rows, so it also covers image
    // bytes between the rows that are not loaded.
    check_dependency(address + start, address + end);
    if (width == 0) {
        throw std::runtime_error("Invalid LOADTILE bounds");
    }
    const uint32_t texels = (limits.lrs >> 2) - (limits.uls >> 2) + 1;
    const uint32_t rows = (limits.lrt >> 2) - (limits.ult >> 2) + 1;
    if (texels > max_loaded_extent || rows > max_loaded_extent) {
        throw std::runtime_error("LOADTILE exceeds budget");
    }
    copy_into_tmem(tmem_.data(), list_.rdram.data() + address, tile, texture_image_.width, texture_image_.size, limits,
                   rows, texels);
    // Tells texture_for_tile() that its last snapshot is stale; without this, later rectangles
    // could reuse a texture made before the load.
    ++tmem_generation_;
}

void DisplayListInterpreter::load_palette(uint32_t w0, uint32_t w1) {
    const TileDescriptor& tile = tiles_[(w1 >> 24) & 7];
    const LoadLimits limits = load_limits(w0, w1);
    // Only whole texels are compared here, so limits reversed within one texel still load one
    // entry, unlike in load_tile().
    if ((limits.lrs >> 2) < (limits.uls >> 2)) {
        fail("Reversed LOADTLUT limits", w0, w1);
    }
    if ((limits.lrt >> 2) != (limits.ult >> 2)) {
        fail("Multi-row LOADTLUT crashes the RDP pipeline", w0, w1);
    }
    const uint32_t count = (limits.lrs >> 2) - (limits.uls >> 2) + 1;
    if (count > 256) {
        fail("LOADTLUT exceeds 256 entries", w0, w1);
    }
    // Using lrt is equivalent to using ult, as both were just found to name the same row;
    // load_tlut() works out the same address from ult.
    const uint64_t source =
        texture_image_.address + (uint64_t{limits.lrt >> 2} * texture_image_.width + (limits.uls >> 2)) * 2;
    require_range(source, uint64_t{count} * 2);
    check_dependency(source, source + uint64_t{count} * 2);
    // load_tlut() makes the remaining checks: a 16-bit image, and a tile address in the upper half
    // with room for all entries.
    load_tlut(tmem_.data(), image(), texture_image_.address, texture_image_.width, texture_image_.size, tile.tmem,
              count, limits.uls, limits.ult);
    ++tmem_generation_;
}

void DisplayListInterpreter::object_palette_load(uint32_t address) {
    require_range(address, 24);
    const uint32_t type = read_u32(address);
    if (type != palette_object_type) {
        fail("Unobserved S2DEX object texture type", type, 0);
    }
    const uint32_t image_word = read_u32(address + 4);
    const uint32_t head = read_u16(address + 8);
    // The object stores the count less one. Widening before the addition keeps 0xFFFF from
    // wrapping to zero; load_tlut() then rejects counts that do not fit.
    const uint32_t count = uint32_t{read_u16(address + 10)} + 1;
    const uint32_t state_id = read_u16(address + 14);
    if (state_id != 0 && state_id != 4 && state_id != 8 && state_id != 12) {
        fail("Invalid S2DEX texture state id");
    }
    const uint32_t source = resolve(image_word);
    require_range(source, uint64_t{count} * 2);
    check_dependency(source, source + uint64_t{count} * 2);
    // With both start limits zero the row term vanishes, so the width of 1 has no effect and
    // reading starts exactly at the source.
    load_tlut(tmem_.data(), image(), source, 1, size_16, head, count, 0, 0);
    ++tmem_generation_;
}

// Fails when a rectangle already in the list writes into bytes lo up to but not including hi, as a
// load copies the snapshot's bytes, not what those rectangles would draw. An area ending exactly
// at lo does not count.
void DisplayListInterpreter::check_dependency(uint64_t lo, uint64_t hi) {
    if (written_span_.end <= lo || written_span_.first >= hi) {
        // No rectangle wrote into the range; the service still runs once per rectangle.
        if (service_) {
            for (size_t i = 0; i < written_.size(); ++i) {
                service_();
            }
        }
        return;
    }
    for (size_t i = 0; i < written_.size(); ++i) {
        serve();
        const WrittenArea& area = written_[i];
        // The extent is a cheap first test; only areas overlapping the range go on to the
        // row-by-row one. Entry i of written_ belongs to rectangle i of the list, so the two must
        // stay in step.
        if (area.bounds.empty() || area.extent.end <= lo || area.extent.first >= hi) {
            continue;
        }
        if (rows_write_into(list_.rects[i], area.bounds, lo, hi)) {
            fail("Texture load depends on earlier framebuffer writes (D-019)");
        }
    }
}

}  // namespace vorn::gfx
