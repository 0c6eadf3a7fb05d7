// The game-thread handlers of the shell's host requests (minimap jump, cursor
// pick, direct cursor move). The frame hook calls them on the game thread;
// each checks the request's age and the game's state, then runs a recompiled
// guest function with the position in a0 and a1 on a saved and restored copy
// of the caller's registers.
#pragma once

#include <cstdint>

#include "desktop/game/host_requests.h"
#include "libvrt/vrt.h"

namespace vorn::desktop {

// Guest address of the game's cursor setter.
inline constexpr uint32_t cursor_setter_address = 0x80037FE0;
// How many VI fields old a request may be and still run.
inline constexpr uint64_t max_request_age_fields = 12;

// The recompiled cursor setter, null until the session's runtime start finds it.
void set_cursor_setter(vrt_func_t* function);
vrt_func_t* cursor_setter();

void run_minimap_jump(uint8_t* rdram, vrt_context* ctx, const game::MinimapJumpTarget* target, int32_t divisor);
void run_cursor_pick(uint8_t* rdram, vrt_context* ctx);
void run_direct_cursor(uint8_t* rdram, vrt_context* ctx);

}  // namespace vorn::desktop
