/*
 * Picks the colour image of a draw list to read out, and works out whether and how the video
 * registers display an image. choose_native_target measures candidates with target_rows, and the
 * target and rows it returns are what export_opaque_rgba needs to read pixels. vi_shows matches an
 * image against the registers, vi_window turns their scale values into a region, and
 * crop_to_vi_window stretches that region. Nothing is kept between calls.
 */
#include "shell/frame_scanout.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "gfx/render_software.h"

namespace vorn::shell {
namespace {

constexpr uint64_t guest_memory_bytes = 8388608;
constexpr uint32_t max_extent = 1024;

bool in_extent(uint32_t value) { return value >= 1 && value <= max_extent; }

// The high half is the start and the low half the end: 0x006C02EC gives 108 < 748 and passes,
// while equal halves fail.
bool span_ordered(uint32_t word) { return (word >> 16) < (word & 0xFFFF); }

uint64_t bytes_per_pixel(const vorn::gfx::ColorTarget& target) { return target.size == 2 ? 2 : 4; }

}  // namespace

bool vi_shows(const guestos::ViRegisters& regs, const vorn::gfx::ColorTarget& target, uint32_t rows) {
    if ((regs.control & 2) == 0 || !span_ordered(regs.h_start) || !span_ordered(regs.v_start)) return false;
    // A width of at least 1 also keeps the stride nonzero for the remainder taken below.
    if (target.format != 0 || !in_extent(target.width) || !in_extent(rows) || regs.width != target.width) {
        return false;
    }
    if (target.size != (regs.control & 3)) return false;
    const uint64_t origin = regs.origin & 0xFFFFFF;
    const uint64_t stride = uint64_t{target.width} * bytes_per_pixel(target);
    if (origin < target.address) return false;
    const uint64_t offset = origin - target.address;
    // A 320-pixel-wide 16-bit image has a stride of 640, so offsets 0, 640 and 1280 pass; 320
    // falls inside a row and 1920 is past the third row.
    if (offset > 2 * stride || offset % stride != 0) return false;
    return uint64_t{target.address} + rows * stride <= guest_memory_bytes;
}

ViWindow vi_window(const guestos::ViRegisters& regs, uint32_t width, uint32_t rows) {
    const uint32_t x_scale = regs.x_scale & 0xFFF;
    const uint32_t y_scale = regs.y_scale & 0xFFF;
    const uint32_t full_width = std::max<uint32_t>(width, 1);
    // Scales have 10 fraction bits and 512 rounds to nearest: 0x200 gives (512 * 640 + 512) >> 10
    // = 320 columns. A zero scale means the full width.
    const uint32_t columns = x_scale != 0 ? std::min((x_scale * 640 + 512) >> 10, full_width) : full_width;
    const uint32_t scaled_rows = y_scale != 0 ? (y_scale * 240 + 512) >> 10 : rows;
    // Scales 1 and 2 round to zero rows, as (2 * 240 + 512) >> 10 is 0, so one row is kept.
    const uint32_t shown_rows = scaled_rows == 0 ? 1 : std::min(scaled_rows, rows);
    return {columns, shown_rows};
}

std::vector<uint8_t> crop_to_vi_window(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t rows,
                                       ViWindow window) {
    if (window.columns == width && window.rows == rows) return rgba;
    std::vector<uint8_t> out(size_t{width} * rows * 4);
    std::vector<uint32_t> source_x(width);
    // Rounding down keeps the index below window.columns: with 300 of 320 columns, x = 319 reads
    // column 299.
    for (uint32_t x = 0; x < width; ++x) source_x[x] = static_cast<uint32_t>(uint64_t{x} * window.columns / width);
    uint8_t* to = out.data();
    for (uint32_t y = 0; y < rows; ++y) {
        const uint64_t source_y = uint64_t{y} * window.rows / rows;
        const uint8_t* row = rgba.data() + source_y * width * 4;
        for (uint32_t x = 0; x < width; ++x, to += 4) std::copy_n(row + size_t{source_x[x]} * 4, 4, to);
    }
    return out;
}

uint32_t target_rows(const vorn::gfx::DrawList& list, const vorn::gfx::ColorTarget& target) {
    int32_t rows = 0;
    for (const vorn::gfx::DrawRect& rect : list.rects) {
        const int32_t bottom = rect.scissor[3];
        // Scissor bottoms count quarter pixels, so 963 gives 240 rows, and a bottom below 4 covers
        // no whole row.
        if (rect.target == target && bottom >= 4) rows = std::max(rows, bottom >> 2);
    }
    return static_cast<uint32_t>(rows);
}

std::optional<NativeTarget> choose_native_target(const vorn::gfx::DrawList& list, bool probe_mode,
                                                 size_t memory_size) {
    std::vector<vorn::gfx::ColorTarget> candidates;
    if (probe_mode) {
        if (!list.rects.empty()) candidates.push_back(list.rects.back().target);
    } else {
        for (const vorn::gfx::DrawRect& rect : list.rects) {
            if (std::find(candidates.begin(), candidates.end(), rect.target) == candidates.end()) {
                candidates.push_back(rect.target);
            }
        }
    }
    for (const vorn::gfx::ColorTarget& target : candidates) {
        const uint32_t rows = target_rows(list, target);
        // Checked before the memory fit, so a candidate without a whole row throws instead of
        // being skipped. Candidates after the first that fits are not examined.
        if (!in_extent(target.width) || !in_extent(rows)) throw std::runtime_error("Unsupported native target extent");
        const uint64_t end = uint64_t{target.address} + uint64_t{target.width} * rows * bytes_per_pixel(target);
        if (end <= memory_size) return NativeTarget{target, rows};
    }
    return std::nullopt;
}

std::vector<uint8_t> export_opaque_rgba(vorn::gfx::RdramView memory, const vorn::gfx::ColorTarget& target,
                                        uint32_t rows) {
    std::vector<uint8_t> rgba = vorn::gfx::export_rgba16_target(memory, target, rows);
    // Whole pixels at a time, OR-ing the alpha byte's bits in, so the compiler
    // can use wide stores.
    const uint8_t alpha_bytes[4] = {0, 0, 0, 255};
    // Built from bytes, the mask hits the fourth byte in either byte order.
    uint32_t alpha;
    std::memcpy(&alpha, alpha_bytes, 4);
    uint8_t* const bytes = rgba.data();
    const size_t size = rgba.size();
    for (size_t i = 0; i < size; i += 4) {
        uint32_t pixel;
        std::memcpy(&pixel, bytes + i, 4);
        pixel |= alpha;
        std::memcpy(bytes + i, &pixel, 4);
    }
    return rgba;
}

}  // namespace vorn::shell
