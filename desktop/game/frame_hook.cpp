// The frame hook: runs the shell's pending requests on the game thread at a
// fixed point of the game's frame and records the cursor-pick state.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "desktop/game/annotation_state.h"
#include "desktop/game/cursor_pick.h"
#include "desktop/game/host_requests.h"
#include "desktop/game/minimap_region.h"
#include "desktop/game/ui_hooks.h"

namespace vorn::desktop::game {

namespace {

// A copy of the request's plain fields, so the jump can run after the request's mutex is released.
struct TakenMinimapJump {
    bool pending = false;
    double x = 0;
    double y = 0;
    uint32_t region_hash = 0;
    uint64_t field = 0;
};

// Every phase-0 call consumes the request, whether it is carried out or not.
TakenMinimapJump take_minimap_jump() {
    MinimapJumpRequest& request = minimap_jump_request();
    std::lock_guard lock(request.mutex);
    TakenMinimapJump taken{request.pending, request.x, request.y, request.region_hash, request.field};
    request.pending = false;
    request.x = 0;
    request.y = 0;
    request.region_hash = 0;
    request.field = 0;
    return taken;
}

// The map position for a point on the minimap, in the game's own arithmetic.
MinimapJumpTarget minimap_target(const MinimapRegion& region, double x, double y, uint64_t field) {
    // Rounds the limit up to whole blocks of 32 before scaling: a limit of 100 gives 4 blocks, or
    // 8 with a shift of 1.
    const int64_t cells_x = static_cast<int64_t>((region.limit_x + 31) >> 5) << region.shift;
    const int64_t cells_y = static_cast<int64_t>((region.limit_y + 31) >> 5) << region.shift;
    const int64_t a = cells_x / (2 * region.size_x);
    const int64_t b = cells_y / (2 * region.size_x);
    // Points near the edge can fall below zero once the offset is subtracted, hence the clamp.
    // std::clamp needs scale_x to be at least 1.
    const int64_t column = std::clamp<int64_t>(static_cast<int64_t>(std::trunc(x)) - a - region.x0, 0, region.scale_x - 1);
    const int64_t row = std::clamp<int64_t>(static_cast<int64_t>(std::trunc(y)) - b - region.y0, 0, region.scale_y - 1);
    MinimapJumpTarget target;
    // The mask clears the low four bits and everything above bit 15, so a product of 100 becomes
    // 96.
    target.x = static_cast<int32_t>((column * region.size_y) & 0xFFF0);
    target.y = static_cast<int32_t>((row * region.size_y) & 0xFFF0);
    target.field = field;
    return target;
}

void run_minimap_jump_request(uint8_t* rdram, vrt_context* ctx, MinimapJumpHandler handler) {
    const MinimapRegion region = read_minimap_region(LiveGuest(rdram));
    const TakenMinimapJump request = take_minimap_jump();
    // The hash ties the jump to the region the shell saw; if that has changed since, the jump is
    // dropped and not retried.
    if (!request.pending || !region.valid || region.context != request.region_hash) {
        return;
    }
    // NaN would slip through the range comparisons, so it is tested for separately. The far edges
    // are inclusive: with x1 at 99, 99.5 passes and 100 does not.
    if (!std::isfinite(request.x) || !std::isfinite(request.y) || request.x < region.x0 ||
        request.x >= region.x1 + 1 || request.y < region.y0 || request.y >= region.y1 + 1) {
        return;
    }
    const MinimapJumpTarget target = minimap_target(region, request.x, request.y, request.field);
    handler(rdram, ctx, &target, 2 * region.size_x);
}

}  // namespace

// Requests run in phase 0 only, before the pick state is read, so that state reflects what the
// handlers changed in guest memory. Each handler is loaded once into a local, so uninstalling it
// from another thread cannot null it between test and call.
void frame_hook(uint8_t* rdram, vrt_context* ctx, uint32_t phase) {
    if (phase == 0) {
        if (GuestRequestHandler pick = cursor_pick_handler()) {
            pick(rdram, ctx);
        }
        if (GuestRequestHandler cursor = direct_cursor_handler()) {
            cursor(rdram, ctx);
        }
        if (MinimapJumpHandler jump = minimap_jump_handler()) {
            run_minimap_jump_request(rdram, ctx, jump);
        }
    }
    const CursorPickState pick_state = read_cursor_pick(LiveGuest(rdram), *ctx, phase);
    // Locked only for the assignment, after the handlers and the guest reads are done.
    std::lock_guard lock(hook_mutex);
    annotation_state().pending.cursor_pick = pick_state;
}

}  // namespace vorn::desktop::game
