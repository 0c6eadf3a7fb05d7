// The host functions the game's own interface code calls (host-table slots 64
// to 72). Each takes the guest memory base and the calling thread's register
// context; none returns a value to the guest, and none writes guest memory or
// registers except through the request handlers the frame hook calls. Guest
// data that fails a test leaves the annotation state unchanged.
#pragma once

#include <cstdint>

#include "libvrt/vrt.h"

namespace vorn::desktop::game {

// Slot 64: turns the recorded menu items of the menu being drawn into screen items.
void place_menu_items(uint8_t* rdram, vrt_context* ctx);
// Slot 65.
void set_ui_flag(uint8_t* rdram, vrt_context* ctx, int32_t flag);
// Slot 66: one menu item (kind 0 to 7) in menu-local coordinates.
void record_menu_item(uint8_t* rdram, vrt_context* ctx, uint32_t kind);
// Slot 67: starts a new list of message-box choices.
void begin_text_boxes(uint8_t* rdram, vrt_context* ctx);
// Slot 68: hashes the pixels of the recorded choices.
void hash_text_boxes(uint8_t* rdram, vrt_context* ctx);
// Slot 69: one message-box choice (phase 0 to 2).
void record_text_box(uint8_t* rdram, vrt_context* ctx, int32_t phase);
// Slot 70: the message box, and the choices that still match it.
void record_message_box(uint8_t* rdram, vrt_context* ctx);
// Slot 71: carousel state (kind 2), bounds (kind 3) or one item (kinds 0, 1).
void record_carousel_item(uint8_t* rdram, vrt_context* ctx, uint32_t kind);
// Slot 72: phase 0 runs the pending host requests; phases 0 and 1 record the
// cursor-pick state; any other phase clears it.
void frame_hook(uint8_t* rdram, vrt_context* ctx, uint32_t phase);

}  // namespace vorn::desktop::game
