/*
 * Turns a dialog's widget records in a memory snapshot into the items and bounds of a
 * GuestUiState. The root supplies the token and the frame, then the sibling chain is walked and
 * each child that matches the dialog's button handler and flags becomes an item in screen
 * coordinates. A broken chain or a bad build slot empties the item list, so a caller does not get
 * half a dialog. A modal that ends up with one item may then be refined into a message.
 */
#include "desktop/game/guest_widgets.h"

#include <algorithm>
#include <array>

namespace vorn::desktop::game {

namespace {

constexpr uint32_t max_children = 64;

// Widget record fields.
constexpr uint32_t next_sibling = 0;
// Byte offsets into the widget record; the rectangle is four signed 16-bit values.
constexpr uint32_t rect_x0 = 4;
constexpr uint32_t rect_y0 = 6;
constexpr uint32_t rect_x1 = 8;
constexpr uint32_t rect_y1 = 10;
constexpr uint32_t flags_word = 24;
constexpr uint32_t build_slot = 32;
constexpr uint32_t handler_word = 48;
constexpr uint32_t focused_child = 64;
constexpr uint32_t first_child = 68;

constexpr uint32_t build_button_flag = 0x8;
constexpr uint32_t build_disabled_flag = 0x2;
// Of the three bits in the mask, 0x8 and 0x10 must be set and 0x2 clear, so flags of 0x18 match
// and 0x1A do not.
constexpr uint32_t modal_button_mask = 0x1A;
constexpr uint32_t modal_button_flags = 0x18;
constexpr uint32_t build_columns = 3;
constexpr uint16_t max_build_slot = 9;

struct WidgetRect {
    int32_t x0, y0, x1, y1;
};

WidgetRect read_rect(const SnapshotReader& snapshot, uint32_t widget) {
    return {snapshot.s16(through_pointer(widget, rect_x0)), snapshot.s16(through_pointer(widget, rect_y0)),
            snapshot.s16(through_pointer(widget, rect_x1)), snapshot.s16(through_pointer(widget, rect_y1))};
}

// Remembers the children seen so far; the walk never holds more than 64.
class VisitedWidgets {
public:
    bool contains(uint32_t widget) const {
        // Searches only the filled part of the array; the unused entries are zero and do not count
        // as seen.
        return std::find(seen_.begin(), seen_.begin() + count_, widget) != seen_.begin() + count_;
    }
    void add(uint32_t widget) {
        if (count_ < seen_.size()) {
            seen_[count_++] = widget;
        }
    }

private:
    std::array<uint32_t, max_children> seen_{};
    size_t count_ = 0;
};

}  // namespace

void parse_widget_dialog(const SnapshotReader& snapshot, uint32_t root, WidgetDialog dialog, GuestUiState& state) {
    if (!valid_widget(root)) {
        return;
    }
    state.token = root;
    const WidgetRect frame = read_rect(snapshot, root);
    // A frame of exactly 320 by 240 still fits. When the test fails, the bounds are left alone but
    // the buttons are still read.
    if (dialog == WidgetDialog::build && frame.x1 <= 320 && frame.y1 <= 240 && frame.x0 < frame.x1 &&
        frame.y0 < frame.y1 && frame.x0 >= 0 && frame.y0 >= 0) {
        state.bounds = {static_cast<float>(frame.x0), static_cast<float>(frame.y0), static_cast<float>(frame.x1),
                        static_cast<float>(frame.y1)};
        state.bounds_context = 0;
        state.has_bounds = true;
    }

    const uint32_t focused = snapshot.u32(through_pointer(root, focused_child));
    const uint32_t selected_slot = snapshot.u32(revision::build_selected_slot);
    VisitedWidgets visited;
    uint32_t child = snapshot.u32(through_pointer(root, first_child));
    for (uint32_t i = 0; child != 0; ++i) {
        // A chain of exactly 64 children passes, since the limit is hit only when a 65th exists.
        // Token and bounds set earlier survive this exit; only the items are cleared.
        if (!valid_widget(child) || i == max_children || visited.contains(child)) {
            state.items.clear();
            return;
        }
        visited.add(child);
        const uint32_t flags = snapshot.u32(through_pointer(child, flags_word));
        const uint32_t handler = snapshot.u32(through_pointer(child, handler_word));
        UiItem item;
        item.group = group_menu_list;
        bool taken = false;
        if (dialog == WidgetDialog::build) {
            if (handler == revision::build_button_handler && (flags & build_button_flag) != 0) {
                const uint16_t slot = snapshot.u16(through_pointer(child, build_slot));
                // Slots count from 1 in the record and ids from 0, so slots 1 to 9 give ids 0 to
                // 8. The check also keeps a slot of 0 from wrapping in the subtraction.
                if (slot < 1 || slot > max_build_slot) {
                    state.items.clear();
                    return;
                }
                item.id = slot - 1u;
                item.columns = build_columns;
                item.selected = item.id == selected_slot ? 1 : 0;
                // A disabled button is still listed, only without activation.
                item.activate = (flags & build_disabled_flag) == 0 ? 1 : 0;
                taken = true;
            }
        } else if (handler == revision::modal_button_handler && (flags & modal_button_mask) == modal_button_flags) {
            // The id is the position in the whole chain, counting children that are not buttons:
            // if only the third child is a button, its id is 2.
            item.id = i;
            item.selected = child == focused ? 1 : 0;
            item.activate = 1;
            taken = true;
        }
        if (taken) {
            const WidgetRect rect = read_rect(snapshot, child);
            // Child rectangles are relative to the root: a frame at 40 and a child at 10 give 50.
            const int32_t x0 = frame.x0 + rect.x0;
            const int32_t y0 = frame.y0 + rect.y0;
            const int32_t x1 = frame.x0 + rect.x1;
            const int32_t y1 = frame.y0 + rect.y1;
            // An empty or inverted rectangle drops just this item, and the walk goes on.
            if (x0 < x1 && y0 < y1) {
                item.x0 = static_cast<float>(x0);
                item.y0 = static_cast<float>(y0);
                item.x1 = static_cast<float>(x1);
                item.y1 = static_cast<float>(y1);
                state.items.push_back(item);
            }
        }
        child = snapshot.u32(through_pointer(child, next_sibling));
    }

    // The count covers items that passed the rectangle test, not children in the chain.
    if (dialog == WidgetDialog::modal && state.items.size() == 1 &&
        snapshot.u32(through_pointer(root, widget_type_word)) == revision::message_root_type) {
        state.mode = "message";
        state.message_id = static_cast<int32_t>(snapshot.u32(revision::message_id) & 0xFFFF);
        // The message id goes above the 32-bit root address, so two messages shown through the
        // same root get different tokens. Id 5 on root 0x80100000 gives 0x580100000.
        state.token |= static_cast<uint64_t>(state.message_id) << 32;
    }
}

}  // namespace vorn::desktop::game
