// Host-table slots through which the game reaches the session's guest hooks.
#pragma once

#include <cstdint>

#include "libvrt/vrt.h"

namespace vorn::desktop {

// Nanoseconds of one VI field (1/60 s) and the lines it scans.
inline constexpr uint64_t vi_field_ns = 16666667;
inline constexpr uint64_t vi_lines_per_field = 525;

// The VI line for a guest time since the runtime started; bit 0 is the field parity.
uint32_t vi_line_at(uint64_t elapsed_ns, uint64_t vi_fields);

// Slot 48: the current VI line in r2.
void vi_current_line(uint8_t* rdram, vrt_context* ctx);
// Slot 62: a guest idle point (waits at most 1 ms for a host message).
void guest_wait(uint8_t* rdram);
// Slot 63: a guest poll point that never waits.
void guest_poll(uint8_t* rdram);

}  // namespace vorn::desktop
