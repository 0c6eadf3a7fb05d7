// Frames for the frame-fetch and GPU-probe tests: small display lists made
// with the display-list writer in an 8 MiB image (filled rectangles and a
// copied 16-bit texture on a 16-bit colour image), the pixels they must give,
// and the session's ring and VI record filled as the runtime would fill them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/session.h"
#include "gfx/draw_list.h"
#include "guestos/vi_registers.h"
#include "testing/display_lists/memory_image.h"

namespace vorn::shell::testing {

inline constexpr uint32_t scene_list_address = 0x100000;

struct FrameScene {
    std::unique_ptr<vorn::testing::display_lists::MemoryImage> image;
    vorn::gfx::ColorTarget target;
    uint32_t rows = 0;
    std::vector<uint8_t> expected_rgba;  // width x rows x 4, what the list draws
};

// A list drawing a picture that differs with `seed` into a width x rows
// 16-bit colour image at `framebuffer`. With `extra_target`, the list first
// draws into that target too (a smaller image), so the scene has two targets.
FrameScene make_scene(uint32_t seed, uint32_t framebuffer, uint32_t width = 320, uint32_t rows = 240,
                      const vorn::gfx::ColorTarget* extra_target = nullptr, uint32_t extra_rows = 0);

// Interprets and renders the scene as the capture path does and puts it in
// the next ring slot with its task number and VI field; records the drawn
// targets in the scan-out tracker. Without `rendered`, the slot has no frame.
// `adjust` may change the draw list after rendering, for lists no display
// list can express.
void push_frame(vorn::desktop::Session& session, const FrameScene& scene, uint64_t task, uint64_t field,
                bool rendered = true, const std::function<void(vorn::gfx::DrawList&)>& adjust = {});

// The VI showing a 16-bit width-pixel image at `origin` (segment bits
// allowed) with 240 lines.
guestos::ViRegisters vi_showing(uint32_t origin, uint32_t width = 320);

// Publishes a screen update as the runtime's graphics thread does.
void show(vorn::desktop::Session& session, const guestos::ViRegisters& regs, uint64_t field, uint64_t task);

// Empties the ring, the VI record, the scan-out tracker and the failure.
void reset_session(vorn::desktop::Session& session);

// Writes the image as a file.
void write_image(const FrameScene& scene, const std::filesystem::path& path);

}  // namespace vorn::shell::testing
