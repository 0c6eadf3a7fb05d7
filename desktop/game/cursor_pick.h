// The state under the game cursor that a pick would act on: the selection, the
// object under the cursor and which button the game would take for it.
#pragma once

#include <cstdint>

#include "desktop/game/live_guest.h"
#include "desktop/game/ui_annotations.h"

namespace vorn::desktop::game {

// Phase 0 has no target object; in phase 1 the target is v0 (0 for none).
// All zero unless every test passes.
CursorPickState read_cursor_pick(const LiveGuest& guest, const vrt_context& ctx, uint32_t phase);

}  // namespace vorn::desktop::game
