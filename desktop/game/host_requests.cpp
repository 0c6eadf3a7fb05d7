/*
 * Holds the process-wide request objects and handler slots that link the shell to the game thread.
 * Posting a request and installing its handler are independent, so either may come first.
 */
#include "desktop/game/host_requests.h"

namespace vorn::desktop::game {

namespace {
// Atomic, so a handler can be swapped while the game thread loads it, without a request's mutex.
std::atomic<MinimapJumpHandler> minimap_jump_slot{nullptr};
std::atomic<GuestRequestHandler> direct_cursor_slot{nullptr};
std::atomic<GuestRequestHandler> cursor_pick_slot{nullptr};
}  // namespace

MinimapJumpRequest& minimap_jump_request() {
    // Returned by reference because the mutex inside makes the request impossible to copy.
    static MinimapJumpRequest request;
    return request;
}

DirectCursorRequest& direct_cursor_request() {
    static DirectCursorRequest request;
    return request;
}

CursorPickRequest& cursor_pick_request() {
    static CursorPickRequest request;
    return request;
}

void set_minimap_jump_handler(MinimapJumpHandler handler) {
    minimap_jump_slot.store(handler);
}
void set_direct_cursor_handler(GuestRequestHandler handler) {
    direct_cursor_slot.store(handler);
}
void set_cursor_pick_handler(GuestRequestHandler handler) {
    cursor_pick_slot.store(handler);
}

MinimapJumpHandler minimap_jump_handler() {
    return minimap_jump_slot.load();
}
GuestRequestHandler direct_cursor_handler() {
    return direct_cursor_slot.load();
}
GuestRequestHandler cursor_pick_handler() {
    return cursor_pick_slot.load();
}

}  // namespace vorn::desktop::game
