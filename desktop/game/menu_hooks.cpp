// Menu items: recorded in menu-local coordinates while a menu is built, then
// placed on the screen when the game draws that menu.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "desktop/game/annotation_state.h"
#include "desktop/game/live_guest.h"
#include "desktop/game/ui_hooks.h"

namespace vorn::desktop::game {

namespace {

// Upper bounds for valid_pointer, set so that the word read through the pointer still ends inside
// 8 MiB: 0x807FFFF8 + 4, 0x807FFFF0 + 12 and 0x807FFFEC + 16 each give 0x807FFFFC, the last word
// of RAM.
constexpr uint32_t menu_object_last = 0x807FFFF8;
constexpr uint32_t menu_id_last = 0x807FFFFF;
constexpr uint32_t placed_menu_last = 0x807FFFF0;
constexpr uint32_t stack_args_last = 0x807FFFEC;
constexpr uint32_t placed_menu_page = 8;
constexpr int64_t max_menu_item_id = 31;

struct MenuItemIdentity {
    int64_t id = 0;
    uint32_t group = 0;
    bool selected = false;
    uint8_t horizontal = 0;
    uint32_t context = 0;
};

// The item's id, group and state by kind; nothing when the guest data does
// not describe one.
std::optional<MenuItemIdentity> identify_menu_item(const LiveGuest& guest, const vrt_context& ctx, uint32_t kind) {
    using namespace revision;
    // Widened to 64 bits so that subtracting 1 below cannot overflow, even for the lowest 32-bit
    // value.
    const int64_t s2 = reg_s32(ctx.r18);
    const int64_t s3 = reg_s32(ctx.r19);
    const int64_t s4 = reg_s32(ctx.r20);
    const bool entry_selected = guest.u32(menu_item_state) == menu_item_selected;
    MenuItemIdentity item;
    switch (kind) {
    case 0:
        // The register runs one ahead of the item here: s3 = 3 gives id 2, which is selected when
        // the guest's selection byte is 2.
        item = {s3 - 1, group_menu_list, false, 0, 0};
        item.selected = guest.u8(menu_kind0_selection) == item.id;
        break;
    case 1:
        item = {s2 - 1, group_menu_row, false, 1, 0};
        item.selected = item.id == reg_s32(ctx.r30);
        break;
    case 2: {
        const uint8_t page = guest.u8(list_page);
        // The page is checked before it indexes the entry counts. s2 counts from zero, so with a
        // count of 4 the values 0 to 3 pass.
        if (page > 5 || s2 < 0 || s2 >= guest.u8(list_entry_counts + page)) {
            return std::nullopt;
        }
        item = {s2, group_menu_entry, entry_selected, 0, 0};
        break;
    }
    case 3:
    case 4:
        item = {s2 - 1, group_menu_entry, entry_selected, 0, 0};
        break;
    case 5:
    case 7:
        // Kinds 5 and 7 count from one and kind 6 from zero: s4 = 3 gives id 2 here but id 3 for
        // kind 6.
        item = {s4 - 1, group_placed_menu, entry_selected, 0, reg_u32(ctx.r22)};
        break;
    case 6:
        item = {s4, group_placed_menu, entry_selected, 0, reg_u32(ctx.r22)};
        break;
    default:
        return std::nullopt;
    }
    // Also catches the one-based kinds when their register is 0, which gives id -1. Ids 0 to 31
    // pass.
    if (item.id < 0 || item.id > max_menu_item_id) {
        return std::nullopt;
    }
    return item;
}

}  // namespace

void set_ui_flag(uint8_t*, vrt_context*, int32_t flag) {
    std::lock_guard lock(hook_mutex);
    annotation_state().ui_flag = flag != 0;
}

// Checks the screen, the menu pointer, the identity and the rectangle before taking the lock, so a
// rejected call leaves the shared state as it was. The record keeps menu-local coordinates;
// place_menu_items turns them into screen coordinates.
void record_menu_item(uint8_t* rdram, vrt_context* ctx, uint32_t kind) {
    using namespace revision;
    const LiveGuest guest(rdram);
    if (guest.u16(screen_mode) != screen_menus || kind >= 8) {
        return;
    }
    if (kind >= 5 && guest.u32(menu_page) != placed_menu_page) {
        return;
    }
    const uint32_t menu = guest.u32(current_ui_object);
    if (!valid_pointer(menu, menu_object_last) || !valid_pointer(menu + 4, menu_id_last)) {
        return;
    }
    const uint32_t menu_id = guest.u32(through_pointer(menu, 4));
    const std::optional<MenuItemIdentity> identity = identify_menu_item(guest, *ctx, kind);
    if (!identity) {
        return;
    }

    float x0 = static_cast<float>(reg_s32(ctx->r4));
    const float y0 = static_cast<float>(reg_s32(ctx->r5));
    const float x1 = static_cast<float>(reg_s32(ctx->r6));
    float y1 = static_cast<float>(reg_s32(ctx->r7));
    if (kind == 2) {
        x0 = std::min(x0, 109.0f);
    }
    // Kinds 5 to 7 are at most 16 high: y0 = 40 with y1 = 70 becomes 40 to 56.
    if (kind >= 5) {
        y1 = std::min(y1, y0 + 16.0f);
    }
    // Tested after the two adjustments above, since either can change the size. Empty and reversed
    // rectangles are dropped.
    if (!(x0 >= 0 && y0 >= 0 && x0 < x1 && y0 < y1 && x1 <= 1024 && y1 <= 1024)) {
        return;
    }

    MenuItemRecord record;
    record.id = static_cast<uint32_t>(identity->id);
    record.group = identity->group;
    record.x0 = x0;
    record.y0 = y0;
    record.x1 = x1;
    record.y1 = y1;
    record.selected = identity->selected ? 1 : 0;
    record.horizontal = identity->horizontal;
    record.activate = kind == 1 ? 0 : 1;
    record.context = identity->context;
    // The key by which place_menu_items finds the records of the menu being drawn.
    record.menu_id = menu_id;

    std::lock_guard lock(hook_mutex);
    AnnotationState& state = annotation_state();
    // Kind 5 empties the list of placed items before its own record is stored; kinds 6 and 7 leave
    // that list alone.
    if (kind == 5) {
        state.group7_items.clear();
    }
    store_by_group_and_id(state.menu_items, record, max_ui_items);
}

void place_menu_items(uint8_t* rdram, vrt_context* ctx) {
    using namespace revision;
    const LiveGuest guest(rdram);
    const uint32_t menu = reg_u32(ctx->r4);
    const uint32_t sp = reg_u32(ctx->r29);
    if (guest.u16(screen_mode) != screen_menus || reg_u32(ctx->r5) != 0 ||
        !valid_pointer(menu, placed_menu_last) || !valid_pointer(sp, stack_args_last)) {
        return;
    }
    // The fifth argument, on the guest stack at sp + 16, is a percentage: 150 gives 1.5. Values
    // from 1 to 400 pass.
    const float scale = static_cast<float>(guest.s32(through_pointer(sp, 16))) / 100.0f;
    if (!(scale > 0 && scale <= 4)) {
        return;
    }
    const uint32_t menu_id = guest.u32(through_pointer(menu, 12));
    const float dx = static_cast<float>(reg_s32(ctx->r6));
    const float dy = static_cast<float>(reg_s32(ctx->r7));

    std::lock_guard lock(hook_mutex);
    AnnotationState& state = annotation_state();
    for (const MenuItemRecord& record : state.menu_items) {
        if (record.menu_id != menu_id) {
            continue;
        }
        // Works on a copy, so the menu-local record stays and can be placed again at another
        // offset. With scale 1.5 and dx = 30, x0 = 20 lands at 60.
        UiItem item = record;
        item.x0 = record.x0 * scale + dx;
        item.y0 = record.y0 * scale + dy;
        item.x1 = record.x1 * scale + dx;
        item.y1 = record.y1 * scale + dy;
        std::vector<UiItem>& list = item.group == group_placed_menu ? state.group7_items : state.pending.items;
        store_by_group_and_id(list, item, max_ui_items);
    }
}

}  // namespace vorn::desktop::game
