// What the console's video interface shows: the framebuffer images the frame
// fetch makes from rendered tasks and CPU-written framebuffers, the rule that
// decides whether the VI registers show one of them, and the crop to the region
// of the framebuffer the VI displays.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "desktop/game/minimap_view.h"
#include "desktop/game/ui_classification.h"
#include "gfx/draw_list.h"
#include "guestos/vi_registers.h"

namespace vorn::desktop {

// One framebuffer image the VI may show; immutable once shared.
struct ScanoutImage {
    vorn::gfx::ColorTarget target;  // where in guest memory the image was read from
    uint32_t rows = 0;              // 1 to 1024
    uint64_t task = 0;              // rendered task, task count at a CPU swap, or 0 for a probe case
    std::vector<uint8_t> rgba;      // width x rows x 4, alpha always 255
    MinimapView minimap;
    GuestUiState ui;
};

}  // namespace vorn::desktop

namespace vorn::shell {

// Whether the VI registers show the `rows`-row colour image `target`: a
// picture mode with ordered start and end positions, a matching width and
// pixel size, an origin at the image's first, second or third row, and the
// image inside the 8 MiB of guest memory.
bool vi_shows(const guestos::ViRegisters& regs, const vorn::gfx::ColorTarget& target, uint32_t rows);

// The region of a `width` x `rows` image the VI displays, from its scale registers.
struct ViWindow {
    uint32_t columns = 0;
    uint32_t rows = 0;
};
ViWindow vi_window(const guestos::ViRegisters& regs, uint32_t width, uint32_t rows);

// The image's pixels with the window's top-left region stretched by nearest
// neighbour over the image's full size (a plain copy when the window covers it).
std::vector<uint8_t> crop_to_vi_window(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t rows,
                                       ViWindow window);

// The colour image a draw list's rectangles leave to show, with its rows.
struct NativeTarget {
    vorn::gfx::ColorTarget target;
    uint32_t rows = 0;
};

// Rows of a target: the largest scissor bottom (whole pixels) of the
// rectangles drawn into exactly that target, 0 without one.
uint32_t target_rows(const vorn::gfx::DrawList& list, const vorn::gfx::ColorTarget& target);

// The first candidate target that fits in `memory_size` bytes: in probe mode
// only the last rectangle's target, otherwise every distinct target in order
// of first use. Throws "Unsupported native target extent" for a candidate
// whose width or rows lie outside 1..1024; nothing when no candidate fits.
std::optional<NativeTarget> choose_native_target(const vorn::gfx::DrawList& list, bool probe_mode,
                                                 size_t memory_size);

// The target's pixels as RGBA with opaque alpha. Only 16-bit targets can be
// exported: a 32-bit target (size 3) is unsupported and is refused here by
// the export ("Only bounded RGBA16 target export is supported").
std::vector<uint8_t> export_opaque_rgba(vorn::gfx::RdramView memory, const vorn::gfx::ColorTarget& target,
                                        uint32_t rows);

}  // namespace vorn::shell
