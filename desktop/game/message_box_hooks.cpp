// Message-box choices: each choice is recorded with the box around it and its
// text on the message surface; a pixel hash of that box later tells whether
// the message box on screen still shows the same choice.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "desktop/game/annotation_state.h"
#include "desktop/game/live_guest.h"
#include "desktop/game/ui_hooks.h"

namespace vorn::desktop::game {

namespace {

// Set between the two halves of a choice drawn in two steps, per guest thread.
thread_local bool text_nesting = false;

// Indexed by the choice number, so record_text_box must reject numbers above 3 before using it.
constexpr uint32_t choice_buttons[] = {0x0008, 0x0002, 0x0001, 0x0004};  // C-up, C-left, C-right, C-down
constexpr uint32_t cancel_buttons = 0x4000;                               // B
constexpr uint32_t cancel_choice_id = 4;
// In message surface coordinates, right and bottom edges exclusive: 12 wide and 11 high, the same
// size as the button area record_text_box builds for the other choices.
constexpr UiRect cancel_choice_rect{34, 49, 46, 60};
constexpr uint32_t max_message_lines = 255;

bool text_screen(const LiveGuest& guest, const vrt_context& ctx) {
    using namespace revision;
    return reg_u32(ctx.r30) == 0 && guest.u16(screen_mode) == screen_in_game && guest.u8(overlay_flag) == 0;
}

// The message surface is the interface object being drawn.
bool surface_guard(const LiveGuest& guest, const vrt_context& ctx) {
    return text_screen(guest, ctx) && guest.u32(revision::current_ui_object) == revision::message_surface;
}

bool surface_has_message_size(const LiveGuest& guest) {
    return guest.u16(revision::message_surface_width) == revision::surface_width &&
           guest.u16(revision::message_surface_height) == revision::surface_height;
}

bool valid_surface_pixels(uint32_t pixels) {
    return valid_pointer(pixels, revision::surface_pixels_last);
}

// FNV-1a over the surface bytes inside the box (edges truncated). Boxes are
// checked to lie on the 136 x 60 surface when recorded.
uint32_t pixel_hash(const LiveGuest& guest, uint32_t pixels, const UiItem& box) {
    // Right and bottom edges are exclusive. The cancel rectangle alone, 34 to 46 by 49 to 60,
    // covers 12 x 11 = 132 bytes, starting at offset 49 * 136 + 34 = 6698.
    const int x0 = static_cast<int>(box.x0);
    const int y0 = static_cast<int>(box.y0);
    const int x1 = static_cast<int>(box.x1);
    const int y1 = static_cast<int>(box.y1);
    uint32_t hash = fnv_basis;
    for (int row = y0; row < y1; ++row) {
        for (int column = x0; column < x1; ++column) {
            const uint32_t offset = static_cast<uint32_t>(row) * revision::surface_width + static_cast<uint32_t>(column);
            hash = fnv1a_step(hash, guest.u8(through_pointer(pixels, offset)));
        }
    }
    return hash;
}

bool surface_is_blank(const LiveGuest& guest, uint32_t pixels) {
    for (uint32_t i = 0; i < revision::surface_width * revision::surface_height; ++i) {
        if (guest.u8(through_pointer(pixels, i)) != 0) {
            return false;
        }
    }
    return true;
}

// Edges equal to 320 or 240 pass because x1 and y1 are exclusive.
bool within_screen(const UiItem& item) {
    return item.x0 >= 0 && item.y0 >= 0 && item.x1 <= 320 && item.y1 <= 240;
}

}  // namespace

// Starts a fresh set of choices. Clearing the hashed flag along with the list keeps
// record_message_box from comparing new boxes before hash_text_boxes has given them labels.
void begin_text_boxes(uint8_t* rdram, vrt_context* ctx) {
    if (!text_screen(LiveGuest(rdram), *ctx)) {
        return;
    }
    {
        std::lock_guard lock(hook_mutex);
        annotation_state().text_boxes.clear();
        annotation_state().text_boxes_hashed = false;
    }
    // Needs no lock, as the flag is thread local. A first half left open by an earlier message is
    // forgotten here.
    text_nesting = false;
}

// Phase 0 records a numbered choice in one call. Phase 1 only notes that the cancel choice has
// begun, and phase 2 records it, provided phase 1 came before on the same thread.
void record_text_box(uint8_t* rdram, vrt_context* ctx, int32_t phase) {
    using namespace revision;
    if (phase == 1) {
        text_nesting = true;
        return;
    }
    if (phase == 2) {
        if (!text_nesting) {
            return;
        }
        // Cleared before the checks below, so a second phase 2 without a new phase 1 records
        // nothing even when this one is rejected.
        text_nesting = false;
    } else if (phase != 0) {
        return;
    }

    const LiveGuest guest(rdram);
    if (!surface_guard(guest, *ctx)) {
        return;
    }
    const uint32_t pixels = guest.u32(message_surface_pixels);
    if (!valid_surface_pixels(pixels)) {
        return;
    }
    const uint32_t context = selection_hash(guest);
    const float tx0 = guest.s16(text_bounds_x0);
    const float ty0 = guest.s16(text_bounds_y0);
    const float tx1 = guest.s16(text_bounds_x1);
    const float ty1 = guest.s16(text_bounds_y1);

    UiRect choice = cancel_choice_rect;
    uint32_t id = cancel_choice_id;
    uint32_t buttons = cancel_buttons;
    if (phase == 0) {
        // Unsigned, so a negative register value also fails the test against 3.
        const uint32_t n = reg_u32(ctx->r17);
        if (n > 3) {
            return;
        }
        const uint32_t entry = choice_entries + choice_entry_size * n;
        // The entry computed from n must be the one the game is working on; otherwise the position
        // read from it would belong to another choice.
        if (guest.u32(current_choice) != entry) {
            return;
        }
        const float cx = guest.s16(entry + 14);
        const float cy = guest.s16(entry + 16);
        choice = {cx, cy, cx + 12, cy + 11};
        id = n;
        buttons = choice_buttons[n];
    }

    TextBox box;
    // The box is the union of the button area and the text. The text's right and bottom bounds are
    // inclusive, hence the + 1: a button from 34 to 46 with text from 50 to 99 gives 34 to 100.
    box.x0 = std::min(choice.x0, tx0);
    box.y0 = std::min(choice.y0, ty0);
    box.x1 = std::max(choice.x1, tx1 + 1);
    box.y1 = std::max(choice.y1, ty1 + 1);
    // pixel_hash does no bounds check of its own and relies on this one to stay on the surface.
    if (box.x0 < 0 || box.y0 < 0 || box.x0 >= box.x1 || box.y0 >= box.y1 || !surface_has_message_size(guest) ||
        box.x1 > surface_width || box.y1 > surface_height) {
        return;
    }
    box.id = id;
    box.group = group_choice;
    box.activate = 1;
    box.buttons = buttons;
    box.context = context;
    // Kept so that record_message_box can tell whether the surface still uses the same pixel
    // buffer.
    box.surface = pixels;

    std::lock_guard lock(hook_mutex);
    append_bounded(annotation_state().text_boxes, box, max_text_boxes);
}

// Has to run once the choices are drawn and before record_message_box shows them. It stores each
// box's pixel hash in label; a box whose surface pointer is not valid gets 0.
void hash_text_boxes(uint8_t* rdram, vrt_context* ctx) {
    const LiveGuest guest(rdram);
    if (!surface_guard(guest, *ctx)) {
        return;
    }
    std::lock_guard lock(hook_mutex);
    AnnotationState& state = annotation_state();
    for (TextBox& box : state.text_boxes) {
        box.label = valid_surface_pixels(box.surface) ? pixel_hash(guest, box.surface, box) : 0;
    }
    state.text_boxes_hashed = true;
}

// Called with the surface in r4, its screen position in r5 and r6 and the line count in r7. It
// publishes the message rectangle, then the choices whose pixels have not changed since
// hash_text_boxes ran.
void record_message_box(uint8_t* rdram, vrt_context* ctx) {
    using namespace revision;
    const LiveGuest guest(rdram);
    const uint32_t lines = reg_u32(ctx->r7);
    if (guest.u16(screen_mode) != screen_in_game || guest.u8(overlay_flag) != 0 ||
        reg_u32(ctx->r4) != message_surface || lines < 1 || lines > max_message_lines) {
        return;
    }
    const uint32_t pixels = guest.u32(message_surface_pixels);
    const uint32_t context = selection_hash(guest);
    if (!valid_surface_pixels(pixels) || !surface_has_message_size(guest)) {
        return;
    }

    std::lock_guard lock(hook_mutex);
    const float x = static_cast<float>(reg_s32(ctx->r5));
    const float y = static_cast<float>(reg_s32(ctx->r6));
    // The whole surface has to fit on the screen: at 136 x 60, x may be at most 184 and y at most
    // 180.
    if (x < 0 || y < 0 || x + surface_width > 320 || y + surface_height > 240) {
        return;
    }
    AnnotationState& state = annotation_state();
    // A blank surface publishes no message, but the choices below are still compared.
    if (!surface_is_blank(guest, pixels)) {
        state.pending.message_hash = context;
        state.pending.message_rect = {x, y, x + surface_width, y + surface_height};
        state.pending.has_message = true;
    }
    if (!state.text_boxes_hashed) {
        return;
    }
    for (const TextBox& box : state.text_boxes) {
        // The cheap comparisons come first, so pixels are hashed only for a box with the same
        // buffer and the same selection context.
        if (box.surface != pixels || box.context != context || pixel_hash(guest, pixels, box) != box.label) {
            continue;
        }
        // Only the copy is moved to the screen; the stored box stays in surface coordinates and
        // can match again on a later draw. At x = 92 a left edge of 34 becomes 126.
        UiItem item = box;
        item.x0 += x;
        item.y0 += y;
        item.x1 += x;
        item.y1 += y;
        if (within_screen(item)) {
            append_bounded(state.pending.items, item, max_ui_items);
        }
    }
}

}  // namespace vorn::desktop::game
