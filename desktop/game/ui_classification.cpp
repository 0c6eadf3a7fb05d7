/*
 * Names the screen in stages: the screen-mode halfword picks briefing, menus or in-game, and the
 * page, flags and loaded code found in the snapshot narrow it further. The annotations add what
 * memory does not tell directly, such as item rectangles, and those tied to a selection or
 * carousel entry count only when their context matches. The helpers fill one GuestUiState in
 * place, and a rule that does not match leaves its fields as they were, so an unrecognized screen
 * stays "unknown" without items.
 */
#include "desktop/game/ui_classification.h"

#include <algorithm>

#include "desktop/game/guest_widgets.h"
#include "desktop/game/snapshot_reader.h"

namespace vorn::desktop {

namespace {

using game::SnapshotReader;
using game::UiAnnotations;
using game::UiItem;
using game::UiRect;
namespace revision = game::revision;

constexpr uint32_t loading_page = 7;
constexpr uint32_t intro_page = 25;
constexpr uint32_t carousel_page = 0;
constexpr uint32_t placed_menu_page = 8;
constexpr uint32_t first_results_page = 13;
constexpr uint32_t last_results_page = 18;
constexpr uint64_t briefing_token = 0x107;
constexpr uint64_t in_game_token = 3;
// With this tag the carousel offers its entries; add_carousel reports any other tag as a warning.
constexpr uint32_t no_carousel_tag = 0xFFFFFFFF;
constexpr uint32_t campaign_warning_tag = 535;
constexpr uint32_t max_carousel_entry = 5;
// Indexed by choice id, 0 to 4. A recorded choice is accepted only when its button mask equals the
// entry at its id.
constexpr uint32_t choice_buttons[] = {0x0008, 0x0002, 0x0001, 0x0004, 0x4000};

// Requires a positive area, with edges allowed on the screen border: (0, 0, 640, 480) passes for
// 640 x 480. A NaN coordinate fails, since comparisons with it are false.
bool rect_within(float x0, float y0, float x1, float y1, float width, float height) {
    return 0 <= x0 && x0 < x1 && x1 <= width && 0 <= y0 && y0 < y1 && y1 <= height;
}
bool rect_within(const UiRect& r, float width, float height) {
    return rect_within(r.x0, r.y0, r.x1, r.y1, width, height);
}
bool item_within(const UiItem& item, float width, float height) {
    return rect_within(item.x0, item.y0, item.x1, item.y1, width, height);
}

// The page number alone cannot tell the briefing from the loading screen, as both use page 7; this
// word of guest memory decides between them.
bool briefing_code_loaded(const SnapshotReader& snapshot) {
    return snapshot.u32(revision::briefing_code) == revision::briefing_code_value;
}

// The results screen: its root widget is the current dialog and its code is
// loaded. Returns the root, or 0.
uint32_t results_root(const SnapshotReader& snapshot) {
    const uint32_t root = snapshot.u32(revision::results_root);
    // The root is validated first because the type word is located from it. The last test looks at
    // the type's own address, so a matching pointer to other contents is refused as well.
    if (!game::valid_widget(root) || snapshot.u32(revision::modal_root) != root ||
        snapshot.u32(game::through_pointer(root, game::widget_type_word)) != revision::results_type ||
        snapshot.u32(revision::results_type) != revision::results_type_code) {
        return 0;
    }
    return root;
}

// The four tabs of the results screen (640 x 480), when the tab records hold
// what the game puts there.
void add_results_tabs(const SnapshotReader& snapshot, GuestUiState& state) {
    // One row for each open tab, which is the widest in its row. Tab k runs from edge k to one
    // pixel before edge k + 1: with tab 1 open, tab 0 covers 232 to 283 and tab 1 covers 284 to
    // 444.
    static constexpr float tab_edges[4][5] = {{232, 373, 445, 521, 592},
                                              {232, 284, 445, 521, 592},
                                              {232, 284, 361, 521, 592},
                                              {232, 284, 361, 443, 592}};
    const uint32_t tab = snapshot.u32(revision::results_tab);
    // The range test also protects the row index into tab_edges.
    if (tab > 3 || snapshot.u32(revision::results_tab_code) != revision::results_tab_code_value) {
        return;
    }
    // All four 8-byte records are checked before the first item is added, so a mismatch in the
    // last one cannot leave a partial row of tabs.
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t record = revision::results_records + 8 * k;
        const uint32_t pointer = snapshot.u32(record + 4);
        if (snapshot.u16(record) != 0x0180 || snapshot.u16(record + 2) != 0x002D ||
            !game::valid_pointer(pointer, revision::results_record_last)) {
            return;
        }
    }
    for (uint32_t k = 0; k < 4; ++k) {
        UiItem item;
        item.id = k;
        item.group = game::group_results_tab;
        item.x0 = tab_edges[tab][k];
        item.y0 = 44;
        item.x1 = tab_edges[tab][k + 1] - 1;
        item.y1 = 72;
        item.selected = k == tab ? 1 : 0;
        item.horizontal = 1;
        state.items.push_back(item);
    }
}

// The annotated menu items, without the carousel's and (outside the placed
// menu page) without placed ones.
void copy_menu_items(const UiAnnotations& annotations, uint32_t page, GuestUiState& state) {
    // This replaces the whole list. Carousel items are dropped here because add_carousel puts back
    // the ones that pass its tests.
    state.items = annotations.items;
    std::erase_if(state.items, [page](const UiItem& item) {
        return item.group == game::group_carousel || (item.group == game::group_placed_menu && page != placed_menu_page);
    });
}

void add_carousel(const UiAnnotations& annotations, GuestUiState& state) {
    const game::CarouselState& carousel = annotations.carousel;
    if (!annotations.has_carousel || carousel.selected > max_carousel_entry) {
        return;
    }
    state.carousel = carousel;
    state.has_carousel = true;
    if (carousel.tag == no_carousel_tag) {
        for (const UiItem& item : annotations.items) {
            // An item must have been recorded for the entry now selected, and its selected flag
            // must agree with its id. With entry 2 selected, item 2 needs the flag 1 and item 3
            // needs 0.
            if (item.group != game::group_carousel || item.context != carousel.selected || item.id > max_carousel_entry ||
                item.selected != (item.context == item.id ? 1 : 0) || !item_within(item, 640, 480)) {
                continue;
            }
            state.items.push_back(item);
            UiRect& bounds = state.carousel_items_bounds;
            // The first accepted item sets the box and later ones widen it; starting from the zero
            // rectangle would stretch it to the screen's corner. Items (100, 50, 200, 90) and
            // (210, 40, 300, 90) give (100, 40, 300, 90).
            if (!state.has_carousel_items_bounds) {
                bounds = {item.x0, item.y0, item.x1, item.y1};
                state.carousel_items_context = item.context;
                state.has_carousel_items_bounds = true;
            } else {
                bounds = {std::min(bounds.x0, item.x0), std::min(bounds.y0, item.y0), std::max(bounds.x1, item.x1),
                          std::max(bounds.y1, item.y1)};
            }
        }
        return;
    }
    state.mode = carousel.tag == campaign_warning_tag ? "campaign_warning" : "menu_warning";
    // The selected entry goes above bit 32 and the tag's low 16 bits into bits 16 to 31, leaving
    // the page token below. On page 0 (token 0x100), entry 2 with tag 535 gives 0x202170100, so
    // another entry or warning changes the token.
    state.token |= static_cast<uint64_t>(carousel.selected) << 32 | static_cast<uint32_t>(carousel.tag << 16);
    // The menu's items go away, so none of them can be chosen while the warning is reported.
    state.items.clear();
    if (carousel.has_bounds && rect_within(carousel.bounds, 640, 480)) {
        state.bounds = carousel.bounds;
        state.bounds_context = carousel.bounds_index;
        state.has_bounds = true;
    }
}

void classify_menus(const SnapshotReader& snapshot, const UiAnnotations& annotations, GuestUiState& state) {
    const uint32_t page = snapshot.u32(revision::menu_page);
    if (annotations.ui_flag && page == loading_page) {
        state.token = briefing_token;
        if (briefing_code_loaded(snapshot)) {
            state.mode = "briefing";
            return;
        }
        state.mode = "loading";
    } else {
        // The offset keeps page tokens apart from the in-game token 3. Page 25 gives 0x119, and
        // page 7 gives 0x107, equal to the token set in the branch above. The 64-bit constant
        // keeps a large page value from wrapping.
        state.token = page + 0x100ull;
        if (page == intro_page) {
            state.mode = "intro";
        } else if (page == loading_page) {
            state.mode = "loading";
        } else {
            state.mode = "menu";
            if (page >= first_results_page && page <= last_results_page) {
                // A results page without a confirmed root stays "menu" and gets the annotated
                // items below.
                if (const uint32_t root = results_root(snapshot)) {
                    state.mode = "results";
                    state.token = root;
                    add_results_tabs(snapshot, state);
                    return;
                }
            }
        }
    }
    copy_menu_items(annotations, page, state);
    if (page == carousel_page) {
        add_carousel(annotations, state);
    }
}

// Plain play: the selection, and the cursor pick, message and choices the
// hooks recorded for that same selection.
void classify_play(const SnapshotReader& snapshot, const UiAnnotations& annotations, GuestUiState& state) {
    const uint32_t hash = game::selection_hash(snapshot);
    state.context = hash;
    state.has_context = true;

    const game::CursorPickState& pick = annotations.cursor_pick;
    // The pick counts only if selection, cursor and camera words still equal the snapshot's.
    // Halving a 16-bit integer is exact in float (241 gives 120.5), so == is reliable here. A
    // stale pick leaves the default, whose `valid` is false.
    if (pick.valid && pick.context == hash && pick.x == snapshot.s16(revision::cursor_x) * 0.5f &&
        pick.y == snapshot.s16(revision::cursor_y) * 0.5f && pick.check_a == snapshot.u32(revision::camera_x) &&
        pick.check_b == snapshot.u32(revision::camera_y)) {
        state.cursor_pick = pick;
    }
    if (annotations.has_message && annotations.message_hash == hash && rect_within(annotations.message_rect, 320, 240)) {
        state.bounds = annotations.message_rect;
        state.bounds_context = annotations.message_hash;
        state.has_bounds = true;
    }
    for (const UiItem& item : annotations.items) {
        // The id is tested before it indexes choice_buttons.
        if (item.group == game::group_choice && item.context == hash && item.id <= 4 &&
            item.buttons == choice_buttons[item.id] && item_within(item, 320, 240)) {
            state.items.push_back(item);
        }
    }
}

void classify_in_game(const SnapshotReader& snapshot, const UiAnnotations& annotations, GuestUiState& state) {
    state.mode = "game";
    state.token = in_game_token;
    // The order sets the priority: a modal dialog wins over the build dialog, and both win over
    // the overlay flag. With only the overlay flag set, the state stays "game" without context or
    // items.
    if (snapshot.u16(revision::modal_flag) != 0) {
        state.mode = "modal";
        game::parse_widget_dialog(snapshot, snapshot.u32(revision::modal_root), game::WidgetDialog::modal, state);
    } else if (snapshot.u8(revision::build_flag) != 0) {
        state.mode = "build";
        game::parse_widget_dialog(snapshot, snapshot.u32(revision::build_root), game::WidgetDialog::build, state);
    } else if (snapshot.u8(revision::overlay_flag) == 0) {
        classify_play(snapshot, annotations, state);
    }
}

}  // namespace

GuestUiState classify_guest_ui(std::span<const uint8_t> rdram, uint64_t field, const UiAnnotations& annotations) {
    GuestUiState state;
    state.field = field;
    const SnapshotReader snapshot(rdram);
    // This must precede the reads: a short view gives 0 for missing bytes, which the rules could
    // take for real game data.
    if (!snapshot.complete()) {
        return state;
    }
    const uint16_t mode = snapshot.u16(revision::screen_mode);
    // The signed copy reports 0xFFFF as -1, while the switch compares the unsigned value.
    state.guest_mode = static_cast<int16_t>(mode);
    switch (mode) {
    case revision::screen_briefing:
        if (snapshot.u32(revision::menu_page) == loading_page && briefing_code_loaded(snapshot)) {
            state.mode = "briefing";
            state.token = briefing_token;
        }
        break;
    case revision::screen_menus:
        classify_menus(snapshot, annotations, state);
        break;
    case revision::screen_in_game:
        classify_in_game(snapshot, annotations, state);
        break;
    default:
        break;
    }
    return state;
}

}  // namespace vorn::desktop
