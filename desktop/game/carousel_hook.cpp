// The carousel of the main menu: its state, the bounds of its current entry
// and its items, read from the game's stack frame while it draws them.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "desktop/game/annotation_state.h"
#include "desktop/game/live_guest.h"
#include "desktop/game/ui_hooks.h"

namespace vorn::desktop::game {

namespace {

// From this address the furthest frame slot read here, 0x2C8, is at 0x807FFFC8, still below
// 0x80800000.
constexpr uint32_t carousel_stack_last = 0x807FFD00;
constexpr uint32_t sprite_last = 0x807FFFF0;
constexpr uint32_t max_carousel_entry = 5;
// Kinds 0 and 1 both record items; they differ in the vertical offset and in how the distance from
// the selection is counted.
constexpr uint32_t carousel_item_kind0 = 0;
constexpr uint32_t carousel_state_kind = 2;
constexpr uint32_t carousel_bounds_kind = 3;

// Stack-frame offsets of the carousel's drawing code.
constexpr uint32_t frame_selection = 0x88;
constexpr uint32_t frame_busy_a = 0x2B8;
constexpr uint32_t frame_busy_b = 0x2AC;
constexpr uint32_t frame_loaded = 0x2C8;
constexpr uint32_t frame_tag = 0x27C;
constexpr uint32_t frame_percent = 0x288;

// The screen rectangle of a carousel sprite, clipped to 640 x 480; nothing
// when the guest data does not give one. 64-bit arithmetic keeps extreme
// register values from overflowing.
std::optional<UiRect> sprite_rect(const LiveGuest& guest, const vrt_context& ctx, uint32_t sp, uint32_t kind) {
    const uint32_t sprite = reg_u32(ctx.r4);
    if (!valid_pointer(sprite, sprite_last)) {
        return std::nullopt;
    }
    const int64_t w = guest.u16(through_pointer(sprite, 8));
    const int64_t h = guest.u16(through_pointer(sprite, 10));
    // Sizes outside 1 to 1024 are taken as not being a sprite, and nothing is recorded.
    if (w < 1 || w > 1024 || h < 1 || h > 1024) {
        return std::nullopt;
    }
    int64_t percent = 100;
    const int64_t x = reg_s32(ctx.r6);
    int64_t y = reg_s32(ctx.r7);
    // Bounds are shifted down by 88 and keep their full size; the item kinds are scaled by the
    // percentage in the stack frame.
    if (kind == carousel_bounds_kind) {
        y += 88;
    } else {
        percent = guest.s32(through_pointer(sp, frame_percent));
        if (percent < 1 || percent > 100) {
            return std::nullopt;
        }
        if (kind == carousel_item_kind0) {
            y += reg_s32(ctx.r2);
        }
    }
    const int64_t x0 = std::max<int64_t>(x, 0);
    // Scaling shrinks the size but leaves the left and top edges in place: x 600 with width 100 at
    // 50 percent ends at 650, clipped to 640.
    const int64_t x1 = std::min<int64_t>(x + w * percent / 100, 640);
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t y1 = std::min<int64_t>(y + h * percent / 100, 480);
    // A sprite wholly off the screen ends up with crossed or equal edges after clipping.
    if (x0 >= x1 || y0 >= y1) {
        return std::nullopt;
    }
    return UiRect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
}

UiRect union_of(const UiItem& a, const UiRect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace

// Handles one drawing step, with kind choosing between state, bounds and item. Calls outside the
// first menu page, or with implausible registers or stack values, are ignored. Guest memory is
// read before hook_mutex is taken, so the lock covers only the update of the shared record.
void record_carousel_item(uint8_t* rdram, vrt_context* ctx, uint32_t kind) {
    using namespace revision;
    const LiveGuest guest(rdram);
    const uint32_t sp = reg_u32(ctx->r29);
    if (guest.u16(screen_mode) != screen_menus || guest.u32(menu_page) != 0 || kind > 3 ||
        !valid_pointer(sp, carousel_stack_last)) {
        return;
    }
    const uint32_t selection = guest.u32(through_pointer(sp, frame_selection));
    if (selection > max_carousel_entry) {
        return;
    }

    if (kind == carousel_state_kind) {
        CarouselState carousel;
        carousel.ready = guest.u32(through_pointer(sp, frame_busy_a)) == 0 &&
                         guest.u32(through_pointer(sp, frame_busy_b)) == 0 &&
                         guest.u32(through_pointer(sp, frame_loaded)) != 0;
        carousel.tag = guest.u32(through_pointer(sp, frame_tag));
        carousel.selected = selection;
        std::lock_guard lock(hook_mutex);
        UiAnnotations& pending = annotation_state().pending;
        // Bounds arrive in a separate call that may have come first, so they are carried over;
        // replacing the whole state would lose them.
        if (pending.has_carousel) {
            carousel.bounds = pending.carousel.bounds;
            carousel.bounds_index = pending.carousel.bounds_index;
            carousel.has_bounds = pending.carousel.has_bounds;
        }
        pending.carousel = carousel;
        pending.has_carousel = true;
        return;
    }

    const std::optional<UiRect> rect = sprite_rect(guest, *ctx, sp, kind);
    if (!rect) {
        return;
    }

    if (kind == carousel_bounds_kind) {
        std::lock_guard lock(hook_mutex);
        UiAnnotations& pending = annotation_state().pending;
        // When bounds come before any state, a default state holds them, with a tag of all ones
        // until the state call supplies the tag.
        if (!pending.has_carousel) {
            pending.has_carousel = true;
            pending.carousel = CarouselState{};
            pending.carousel.tag = 0xFFFFFFFF;
        }
        pending.carousel.bounds_index = selection;
        pending.carousel.bounds = *rect;
        pending.carousel.has_bounds = true;
        return;
    }

    const uint32_t id = reg_u32(ctx->r20);
    // The subtraction is unsigned, so a register below kind wraps to a huge value and is rejected:
    // with kind 1, a register of 1 gives distance 0, the selected entry, while 0 gives 0xFFFFFFFF.
    const uint32_t distance = reg_u32(ctx->r19) - kind;
    if (id > max_carousel_entry || distance > max_carousel_entry) {
        return;
    }
    UiItem item;
    item.id = id;
    item.group = group_carousel;
    item.x0 = rect->x0;
    item.y0 = rect->y0;
    item.x1 = rect->x1;
    item.y1 = rect->y1;
    item.selected = item.activate = distance == 0 ? 1 : 0;
    item.horizontal = 1;
    item.context = selection;

    // One item per id (at most six), so this list needs no bound of its own.
    std::lock_guard lock(hook_mutex);
    std::vector<UiItem>& items = annotation_state().pending.items;
    // An entry drawn as several sprites stays one item whose rectangle grows to cover them: x
    // ranges 10 to 50 and 40 to 90 become 10 to 90. The selection flags and context stay those of
    // the first sprite.
    for (UiItem& existing : items) {
        if (existing.group == group_carousel && existing.id == id) {
            const UiRect merged = union_of(existing, *rect);
            existing.x0 = merged.x0;
            existing.y0 = merged.y0;
            existing.x1 = merged.x1;
            existing.y1 = merged.y1;
            return;
        }
    }
    items.push_back(item);
}

}  // namespace vorn::desktop::game
