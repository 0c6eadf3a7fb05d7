// Requests the shell posts for the game thread (minimap jump, direct cursor
// move, cursor pick) and the handler slots through which the frame hook
// carries them out. Each request has its own mutex; no code holds two of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "libvrt/vrt.h"

namespace vorn::desktop::game {

struct MinimapJumpRequest {
    std::mutex mutex;
    double x = 0;  // point on the 320 x 240 screen
    double y = 0;
    uint32_t region_hash = 0;  // the minimap region the shell saw
    uint64_t field = 0;        // VI field of the request
    bool pending = false;
};

// A cursor request: a point on the screen (fractional for a direct cursor
// move, whole for a cursor pick), its VI field, and the field after the one
// in which the game thread carried it out.
template <typename Position>
struct CursorRequest {
    std::mutex mutex;
    std::atomic<uint64_t> applied_field{0};
    Position x = 0;
    Position y = 0;
    uint64_t field = 0;
    bool pending = false;
};
using DirectCursorRequest = CursorRequest<double>;
using CursorPickRequest = CursorRequest<int32_t>;

// Where a minimap jump moves the map.
struct MinimapJumpTarget {
    int32_t x = 0;
    int32_t y = 0;
    uint64_t field = 0;  // VI field of the request
};

using GuestRequestHandler = void (*)(uint8_t* rdram, vrt_context* ctx);
using MinimapJumpHandler = void (*)(uint8_t* rdram, vrt_context* ctx, const MinimapJumpTarget* target,
                                    int32_t divisor);

// The process-wide request objects, created on first use (any thread).
MinimapJumpRequest& minimap_jump_request();
DirectCursorRequest& direct_cursor_request();
CursorPickRequest& cursor_pick_request();

// Replace a handler atomically; null uninstalls it.
void set_minimap_jump_handler(MinimapJumpHandler handler);
void set_direct_cursor_handler(GuestRequestHandler handler);
void set_cursor_pick_handler(GuestRequestHandler handler);

// The installed handlers (null when none).
MinimapJumpHandler minimap_jump_handler();
GuestRequestHandler direct_cursor_handler();
GuestRequestHandler cursor_pick_handler();

}  // namespace vorn::desktop::game
