// The framebuffer swap hook's work: decides whether the guest drew the new
// framebuffer with the CPU and, when it did, copies it into a CPU scan-out.
#pragma once

#include <cstdint>

#include "desktop/session.h"

namespace vorn::desktop {

// Most framebuffer addresses the tracker remembers per map before it drops the oldest.
inline constexpr size_t max_tracked_framebuffers = 48;
inline constexpr size_t max_cpu_scanouts = 4;

// The picture of a VI register image as a 16-bit CPU scan-out would show it:
// width and rows, or width 0 when the mode cannot be scanned out.
struct ScanoutShape {
    uint32_t width = 0;
    uint32_t rows = 0;
};
ScanoutShape scanout_shape(const guestos::ViRegisters& regs);

// A swap to the framebuffer at a guest address. Never throws: failures other
// than guestos::thread_terminated become the session's failure.
void scan_out_swap(Session& session, const uint8_t* rdram, uint32_t framebuffer);

}  // namespace vorn::desktop
