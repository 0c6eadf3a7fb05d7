/*
 * Plays the game's menus for the closed-loop guest, as a responder that turns controller states
 * into selection changes in the view. A newly pressed button or a stick leaving rest becomes a
 * press, which is recorded in presses and also queued. Once its delay has passed, the press moves
 * the highlight in the navigation group or turns the carousel. The free functions build the items
 * and carousel for such screens, and condense recorded frames into steps that a test can compare.
 */
#include "menu_guest.h"

#include <cmath>
#include <ostream>

namespace vorn::input::test_support {

namespace {

constexpr double group_carousel = 5;
constexpr int carousel_size = 6;

bool stick_at_rest(const ControllerState& state) { return state.stick_x == 0 && state.stick_y == 0; }

}  // namespace

MenuGuest::MenuGuest(ClosedLoopGuest& guest) : guest_(guest) {
    // The responder captures this, so the menu guest must stay at its address for as long as the
    // guest plays fields.
    guest_.responders.push_back([this](ClosedLoopGuest&, const ControllerState& state) { respond(state); });
}

// Drops the previous screen's items, bounds and carousel, so a caller fills these in after this
// call. Queued presses are kept and act on whatever the new screen shows when they fall due.
void MenuGuest::show(const std::string& mode, std::optional<double> token, double width, double height) {
    GameView& v = view();
    v.ui_mode = mode;
    v.ui_token = token;
    v.width = width;
    v.height = height;
    v.ui_items.clear();
    v.ui_bounds.reset();
    v.ui_carousel.reset();
}

void MenuGuest::respond(const ControllerState& state) {
    const double now = guest_.field();
    const bool new_buttons = (state.buttons & ~previous_.buttons) != 0;
    // Only leaving rest counts: a stick swung from left to right without centring adds no second
    // press, just as a held button does not repeat.
    const bool new_stick = !stick_at_rest(state) && stick_at_rest(previous_);
    previous_ = state;
    if (new_buttons || new_stick) {
        presses.push_back({now, state.buttons, state.stick_x, state.stick_y});
        pending_.push_back(presses.back());
    }
    // Presses queue in field order, so checking the front is enough. With a delay of 3, a press at
    // field 10 takes effect while field 13 is played.
    while (!pending_.empty() && pending_.front().field + delay <= now) {
        if (!ignores_moves) {
            move_selection(pending_.front());
        }
        pending_.pop_front();
    }
    if (view().ui_carousel && carousel_ready_at_ > 0) {
        // The view being prepared is for the next field, hence now + 1. A turn at field 20 with
        // carousel_busy 10 shows ready again in the view of field 30.
        view().ui_carousel->ready = now + 1 >= carousel_ready_at_;
    }
}

void MenuGuest::move_selection(const Press& press) {
    const auto buttons = static_cast<uint32_t>(press.buttons);
    if (view().ui_carousel && (buttons & (button_dpad_left | button_dpad_right))) {
        // The wheel turns forward on D-left and back on D-right.
        turn_carousel(buttons & button_dpad_left ? 1 : -1);
        return;
    }
    std::vector<UiItem>& items = view().ui_items;
    UiItem* selected = nullptr;
    for (UiItem& item : items) {
        if (item.group == nav_group && item.selected) {
            selected = &item;
        }
    }
    if (!selected) {
        return;
    }
    // Items without a column count act as a single-column list, where stick up and down step by
    // one.
    const double columns = selected->columns.value_or(1);
    double step = 0;
    if (buttons & (button_dpad_down | button_dpad_right)) {
        step = 1;
    } else if (buttons & (button_dpad_up | button_dpad_left)) {
        // The D-pad takes precedence over the stick, and the stick's x over its y. D-pad presses
        // step by one even in a grid, while stick down in a 3-column grid goes from id 4 to id 7.
        step = -1;
    } else if (press.stick_x > 0.5) {
        step = 1;
    } else if (press.stick_x < -0.5) {
        step = -1;
    } else if (press.stick_y < -0.5) {
        step = columns;
    } else if (press.stick_y > 0.5) {
        step = -columns;
    }
    // A step to an id that the group lacks leaves the selection where it is, so lists do not wrap.
    for (UiItem& item : items) {
        if (step != 0 && item.group == nav_group && item.id == selected->id + step) {
            selected->selected = false;
            item.selected = true;
            return;
        }
    }
}

void MenuGuest::turn_carousel(int step) {
    UiCarousel& carousel = *view().ui_carousel;
    // Adding the size keeps the remainder from going negative: from entry 0, a step of -1 gives 5.
    const int next = (static_cast<int>(carousel.selected) + step + carousel_size) % carousel_size;
    carousel.selected = next;
    carousel_ready_at_ = guest_.field() + carousel_busy;
    for (UiItem& item : view().ui_items) {
        if (item.group == group_carousel) {
            item.selected = item.id == next;
        }
    }
}

UiItem menu_item(double id, double group, double x0, double y0, double x1, double y1) {
    UiItem item;
    item.id = id;
    item.group = group;
    item.x0 = x0;
    item.y0 = y0;
    item.x1 = x1;
    item.y1 = y1;
    return item;
}

std::vector<UiItem> vertical_list(int count, double group, double selected) {
    // Rows are 20 apart and 19 high, so row 2 spans y 80 to 99. A selected value matching no row
    // leaves all unselected.
    std::vector<UiItem> items;
    for (int k = 0; k < count; ++k) {
        UiItem item = menu_item(k, group, 100, 40 + 20.0 * k, 300, 40 + 20.0 * k + 19);
        item.selected = k == selected;
        items.push_back(item);
    }
    return items;
}

std::vector<UiItem> carousel_entries(double selected) {
    std::vector<UiItem> items;
    for (int k = 0; k < carousel_size; ++k) {
        UiItem item = menu_item(k, group_carousel, 40 + 40.0 * k, 200, 40 + 40.0 * k + 39, 260);
        item.selected = k == selected;
        items.push_back(item);
    }
    return items;
}

UiCarousel carousel_around(double selected, bool ready) { return {selected, 40, 200, 280, 260, ready}; }

std::vector<Step> steps(const std::vector<Frame>& frames) {
    std::vector<Step> result;
    for (const Frame& frame : frames) {
        const ControllerState& s = frame.state;
        if (s == ControllerState{}) {
            continue;
        }
        // Idle fields are skipped but still end a step: the same button at fields 5, 6 and 8 gives
        // a step of two fields and another of one.
        if (!result.empty() && result.back().first + result.back().count == frame.field &&
            result.back().buttons == s.buttons && result.back().stick_x == s.stick_x &&
            result.back().stick_y == s.stick_y) {
            result.back().count += 1;
        } else {
            result.push_back({frame.field, 1, s.buttons, s.stick_x, s.stick_y});
        }
    }
    return result;
}

std::ostream& operator<<(std::ostream& out, const Step& step) {
    return out << "{field " << step.first << " x" << step.count << " buttons 0x" << std::hex << step.buttons
               << std::dec << " stick " << step.stick_x << "," << step.stick_y << "}";
}

}  // namespace vorn::input::test_support
