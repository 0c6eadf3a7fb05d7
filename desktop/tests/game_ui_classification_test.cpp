// Screen classification over hand-made big-endian snapshots.
#include <gtest/gtest.h>

#include <functional>

#include "desktop/game/ui_classification.h"
#include "desktop/tests/game_scene.h"

namespace vorn::desktop {
namespace {

using game::UiAnnotations;
using game::UiItem;
using game::UiRect;
using game::testing::SnapshotScene;
using game::testing::WidgetFields;
namespace rv = game::revision;

// The root widget's record lies here, and the results screen uses the same address as its root.
// Children start 0x100 bytes later, so writing them leaves the root record intact.
constexpr uint32_t root = 0x80300000;
constexpr uint32_t child_base = 0x80300100;

// Fields not taken as arguments, such as columns, horizontal and activate, keep the defaults of
// UiItem.
UiItem make_item(uint32_t group, uint32_t id, UiRect r, uint32_t context = 0, uint32_t buttons = 0,
                 uint8_t selected = 0) {
    UiItem item;
    item.group = group;
    item.id = id;
    item.x0 = r.x0;
    item.y0 = r.y0;
    item.x1 = r.x1;
    item.y1 = r.y1;
    item.context = context;
    item.buttons = buttons;
    item.selected = selected;
    return item;
}

// Groups come out in the order of the state's items, so comparing the vectors checks both what was
// dropped and how the rest is ordered.
std::vector<uint32_t> item_groups(const GuestUiState& state) {
    std::vector<uint32_t> groups;
    for (const UiItem& item : state.items) {
        groups.push_back(item.group);
    }
    return groups;
}

// The helpers and fields are public because the case tables below reach them through a
// Classification reference, and C++ refuses a derived test access to protected members through a
// reference to its base.
class Classification : public ::testing::Test {
public:
    // Reads the scene and the annotations as they stand at the call, so a test can change a value
    // and classify again. The field number is only passed through to the state.
    GuestUiState classify(uint64_t field = 5) { return classify_guest_ui(scene.view(), field, annotations); }

    // A chain of children at child_base + 0x100 * i, linked in order.
    void children(const std::vector<WidgetFields>& records) {
        for (size_t i = 0; i < records.size(); ++i) {
            // Works on a copy because the link is replaced whatever the caller set. With three
            // records, child 0 at 0x80300100 links to 0x80300200, child 1 to 0x80300300, and child
            // 2 gets 0, which ends the chain.
            WidgetFields record = records[i];
            record.next = i + 1 < records.size() ? child_address(i + 1) : 0;
            scene.widget(child_address(i), record);
        }
    }
    static uint32_t child_address(size_t i) { return child_base + 0x100 * static_cast<uint32_t>(i); }

    // Puts a dialog over the game screen, its root at (40, 30). An empty list gives the root no
    // first child. The focused argument is the address of a child, not its index.
    void modal_dialog(uint32_t type, const std::vector<WidgetFields>& records, uint32_t focused = 0) {
        scene.in_game();
        scene.u16(rv::modal_flag, 1);
        scene.u32(rv::modal_root, root);
        scene.widget(root, {.x0 = 40, .y0 = 30, .x1 = 280, .y1 = 200, .type = type, .focused = focused,
                            .first_child = records.empty() ? 0 : child_base});
        children(records);
    }
    // A button of 50 by 20 whose position is relative to the dialog root. The casts are needed
    // because int16_t sums are promoted to int, which braces will not narrow back.
    static WidgetFields modal_button(int16_t x0, int16_t y0) {
        return {.x0 = x0, .y0 = y0, .x1 = static_cast<int16_t>(x0 + 50), .y1 = static_cast<int16_t>(y0 + 20),
                .flags = 0x18, .handler = rv::modal_button_handler};
    }
    // Needs at least one record, since the root links to child_base without looking at the list.
    void build_menu(const std::vector<WidgetFields>& records) {
        scene.in_game();
        scene.u8(rv::build_flag, 1);
        scene.u32(rv::build_root, root);
        scene.widget(root, {.x0 = 100, .y0 = 40, .x1 = 300, .y1 = 220, .first_child = child_base});
        children(records);
    }
    // The slot also sets the row, so that rectangles tell the slots apart: slot 2 spans y 20 to 28
    // below the top of the menu root.
    static WidgetFields build_button(uint16_t slot, uint32_t flags = 0x8) {
        return {.x0 = 10, .y0 = static_cast<int16_t>(10 * slot), .x1 = 40, .y1 = static_cast<int16_t>(10 * slot + 8),
                .flags = flags, .slot = slot, .handler = rv::build_button_handler};
    }

    SnapshotScene scene;
    UiAnnotations annotations;
};

TEST_F(Classification, ViewsOfAnotherSizeGiveTheInitialState) {
    annotations.items.push_back(make_item(1, 0, {0, 0, 10, 10}));
    for (size_t size : {size_t{0}, game::snapshot_size - 1, game::snapshot_size + 1}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes(size, 0);
        // The empty view has no such byte to write. In the other two a nonzero mode is planted, so
        // a result of -1 and unknown shows that the size alone turned the view down.
        if (size > 0xA5AB5) {
            bytes[0xA5AB5] = 4;  // menus
        }
        const GuestUiState state = classify_guest_ui(bytes, 8, annotations);
        EXPECT_EQ(state.mode, "unknown");
        EXPECT_EQ(state.guest_mode, -1);
        // The initial state still carries the field number it was asked for.
        EXPECT_EQ(state.field, 8u);
        EXPECT_TRUE(state.items.empty());
    }
}

TEST_F(Classification, ScreensByModeAndPage) {
    struct Case {
        const char* name;
        uint16_t mode;
        uint32_t page;
        bool ui_flag;
        bool briefing_code;
        const char* expected;
        uint64_t token;
    };
    // Mode 12 needs only the briefing code to be a briefing, while mode 4 needs the flag as well.
    // Tokens of named screens in these two modes are 0x100 plus the page, so page 25 gives 0x119;
    // the game's token is its mode, 3, and an unknown screen has 0.
    const Case cases[] = {
        {"briefing", 12, 7, false, true, "briefing", 0x107},
        {"briefing code missing", 12, 7, false, false, "unknown", 0},
        {"flagged briefing", 4, 7, true, true, "briefing", 0x107},
        {"flagged loading", 4, 7, true, false, "loading", 0x107},
        {"loading", 4, 7, false, true, "loading", 0x107},
        {"intro", 4, 25, false, false, "intro", 0x119},
        {"menu", 4, 3, false, false, "menu", 0x103},
        {"results page without results", 4, 14, false, false, "menu", 0x10E},
        {"game", 3, 0, false, false, "game", 3},
        {"other mode", 9, 0, false, false, "unknown", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case wrote while keeping the size, because a view of another
        // size would not be classified.
        scene.bytes.assign(scene.bytes.size(), 0);
        scene.u16(rv::screen_mode, c.mode);
        scene.u32(rv::menu_page, c.page);
        scene.u32(rv::briefing_code, c.briefing_code ? rv::briefing_code_value : 0);
        annotations.ui_flag = c.ui_flag;
        const GuestUiState state = classify();
        EXPECT_EQ(state.mode, c.expected);
        EXPECT_EQ(state.token, c.token);
        // The raw mode is reported even where the screen's name is unknown.
        EXPECT_EQ(state.guest_mode, c.mode);
        EXPECT_EQ(state.field, 5u);
    }
}

TEST_F(Classification, MenuItemsDropCarouselAndPlacedOnesOutsideTheirPage) {
    // Group 5 is the carousel's and is dropped because no carousel is annotated. Group 7 is kept
    // on page 8 but not on pages 3 and 7. Groups 1 and 3 stay throughout, in their given order.
    annotations.items = {make_item(1, 0, {0, 0, 5, 5}), make_item(5, 1, {0, 0, 5, 5}), make_item(7, 2, {0, 0, 5, 5}),
                         make_item(3, 3, {0, 0, 5, 5})};
    scene.menus(3);
    EXPECT_EQ(item_groups(classify()), (std::vector<uint32_t>{1, 3}));
    scene.menus(8);
    EXPECT_EQ(item_groups(classify()), (std::vector<uint32_t>{1, 7, 3}));
    annotations.ui_flag = true;
    scene.menus(7);  // flagged loading keeps the menu items
    EXPECT_EQ(item_groups(classify()), (std::vector<uint32_t>{1, 3}));
}

// Builds a results screen that passes, so that a test can spoil one value at a time.
class ResultsScreen : public Classification {
protected:
    void SetUp() override {
        scene.menus(14);
        // The results root must also be the modal root. Its word at offset 44 points to a type
        // record, whose first word holds the expected code.
        scene.u32(rv::results_root, root);
        scene.u32(rv::modal_root, root);
        scene.u32(root + 44, rv::results_type);
        scene.u32(rv::results_type, rv::results_type_code);
        scene.u32(rv::results_tab_code, rv::results_tab_code_value);
        // Four records of 8 bytes: two 16-bit values, then a pointer at offset 4. The refusals
        // below spoil single words of this table.
        for (uint32_t k = 0; k < 4; ++k) {
            scene.u16(rv::results_records + 8 * k, 0x0180);
            scene.u16(rv::results_records + 8 * k + 2, 0x002D);
            scene.u32(rv::results_records + 8 * k + 4, 0x807FBC80);
        }
    }
};

TEST_F(ResultsScreen, TabsForTheCurrentTab) {
    scene.u32(rv::results_tab, 2);
    annotations.items.push_back(make_item(1, 0, {0, 0, 5, 5}));  // results ignore the menu items
    const GuestUiState state = classify();
    EXPECT_EQ(state.mode, "results");
    EXPECT_EQ(state.token, root);
    ASSERT_EQ(state.items.size(), 4u);
    // Neighbouring tabs do not share an edge: one ends at 283 and the next starts at 284.
    const float spans[4][2] = {{232, 283}, {284, 360}, {361, 520}, {521, 591}};
    for (uint32_t k = 0; k < 4; ++k) {
        const UiItem& tab = state.items[k];
        EXPECT_EQ(tab.id, k);
        EXPECT_EQ(tab.group, game::group_results_tab);
        EXPECT_EQ(tab.x0, spans[k][0]);
        EXPECT_EQ(tab.x1, spans[k][1]);
        EXPECT_EQ(tab.y0, 44);
        EXPECT_EQ(tab.y1, 72);
        EXPECT_EQ(tab.selected, k == 2 ? 1 : 0);
        EXPECT_EQ(tab.horizontal, 1);
        EXPECT_EQ(tab.activate, 0);
    }
}

TEST_F(ResultsScreen, Refusals) {
    struct Case {
        const char* name;
        std::function<void(SnapshotScene&)> spoil;
        const char* mode;
    };
    // The first four cases leave the root valid, so the screen is still results but loses its
    // tabs. The last four spoil the proof that this is a results screen, and page 14 falls back to
    // an ordinary menu. Offset 28 is the pointer of record 3 and offset 16 the first value of
    // record 2, so one bad record costs the tabs of the others too.
    const Case cases[] = {
        {"tab 4", [](SnapshotScene& s) { s.u32(rv::results_tab, 4); }, "results"},
        {"tab code missing", [](SnapshotScene& s) { s.u32(rv::results_tab_code, 0); }, "results"},
        {"record pointer too high", [](SnapshotScene& s) { s.u32(rv::results_records + 28, 0x807FBC84); }, "results"},
        {"record tag", [](SnapshotScene& s) { s.u16(rv::results_records + 16, 0x0181); }, "results"},
        {"root not the dialog", [](SnapshotScene& s) { s.u32(rv::modal_root, 0); }, "menu"},
        {"root unaligned", [](SnapshotScene& s) {
             // Both roots move together, so they still agree and the alignment is what fails.
             s.u32(rv::results_root, root + 2);
             s.u32(rv::modal_root, root + 2);
         }, "menu"},
        {"root past the RAM", [](SnapshotScene& s) {
             // This address is a multiple of 4 and equal in both places, which leaves the record's
             // reach past the end of memory as the reason for refusal.
             s.u32(rv::results_root, 0x807FFFBC);
             s.u32(rv::modal_root, 0x807FFFBC);
         }, "menu"},
        {"results code missing", [](SnapshotScene& s) { s.u32(rv::results_type, 0); }, "menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.bytes.assign(scene.bytes.size(), 0);
        // The test framework ran this once before the test, but the line above has just wiped its
        // work.
        SetUp();
        c.spoil(scene);
        const GuestUiState state = classify();
        EXPECT_EQ(state.mode, c.mode);
        EXPECT_TRUE(state.items.empty());
    }
}

TEST_F(Classification, CarouselItemsAndTheirBounds) {
    scene.menus(0);
    annotations.has_carousel = true;
    annotations.carousel.selected = 2;
    annotations.carousel.tag = 0xFFFFFFFF;
    // A carousel item stays when its context is the selected entry, 2, and its selected mark
    // agrees with whether its id is that entry. Id 2 is marked and id 3 is not, so both stay. The
    // item reaching x 641 is refused here, whereas in play one reaching 321 is.
    annotations.items = {
        make_item(5, 2, {100, 50, 200, 90}, 2, 0, 1),
        make_item(5, 3, {210, 40, 300, 80}, 2, 0, 0),
        make_item(5, 4, {210, 40, 300, 80}, 2, 0, 1),  // marked current but is not
        make_item(5, 1, {210, 40, 300, 80}, 1, 0, 0),  // another carousel entry
        make_item(5, 0, {600, 40, 641, 80}, 2, 0, 0),  // off the screen
        make_item(1, 0, {0, 0, 5, 5}),
    };
    const GuestUiState state = classify();
    EXPECT_EQ(state.mode, "menu");
    EXPECT_TRUE(state.has_carousel);
    EXPECT_EQ(state.carousel, annotations.carousel);
    // The ordinary menu item comes first although it was annotated last.
    EXPECT_EQ(item_groups(state), (std::vector<uint32_t>{1, 5, 5}));
    EXPECT_TRUE(state.has_carousel_items_bounds);
    // The bounds enclose just the two items kept: the left and bottom edges come from id 2, the
    // top and right edges from id 3.
    EXPECT_EQ(state.carousel_items_bounds, (UiRect{100, 40, 300, 90}));
    EXPECT_EQ(state.carousel_items_context, 2u);
}

TEST_F(Classification, CarouselWarnings) {
    scene.menus(0);
    annotations.has_carousel = true;
    annotations.carousel.selected = 3;
    annotations.carousel.has_bounds = true;
    annotations.carousel.bounds = {100, 100, 540, 380};
    annotations.carousel.bounds_index = 3;
    // An ordinary menu item that a warning must hide.
    annotations.items = {make_item(1, 0, {0, 0, 5, 5})};
    struct Case {
        uint32_t tag;
        const char* mode;
    };
    for (const Case& c : {Case{535, "campaign_warning"}, Case{0x12345, "menu_warning"}}) {
        SCOPED_TRACE(c.mode);
        annotations.carousel.tag = c.tag;
        const GuestUiState state = classify();
        EXPECT_EQ(state.mode, c.mode);
        // The token joins page 0 as 0x100, the tag from bit 16 and the selected entry from bit 32.
        // Tag 535 is 0x217 and gives 0x302170100. Tag 0x12345 loses its top digit in the 32-bit
        // shift, giving 0x323450100; otherwise that digit would run into the selected entry.
        EXPECT_EQ(state.token, 0x100ull | 3ull << 32 | static_cast<uint32_t>(c.tag << 16));
        EXPECT_TRUE(state.items.empty());
        EXPECT_TRUE(state.has_bounds);
        EXPECT_EQ(state.bounds, annotations.carousel.bounds);
        EXPECT_EQ(state.bounds_context, 3u);
    }
    // The tag and bounds are left over from the last warning, so it is the changed entry that
    // turns the screen back into a menu.
    annotations.carousel.selected = 6;  // not a carousel entry: no carousel at all
    const GuestUiState state = classify();
    EXPECT_EQ(state.mode, "menu");
    EXPECT_FALSE(state.has_carousel);
}

TEST_F(Classification, PlayMatchesAnnotationsToTheSelection) {
    scene.in_game();
    scene.selection(2, {0x80200000, 0x80200100});
    scene.s16(rv::cursor_x, 200);
    scene.s16(rv::cursor_y, 100);
    scene.u32(rv::camera_x, 7);
    scene.u32(rv::camera_y, 8);
    // Taken after the selection is written, since annotations match only if they carry the hash of
    // the selection now in the scene.
    const uint32_t hash = game::selection_hash(game::SnapshotReader(scene.view()));
    // The pick is stored at half the cursor's coordinates, (100, 50) for a cursor at (200, 100),
    // and its two checks must equal the camera words 7 and 8.
    annotations.cursor_pick = {.context = hash, .x = 100, .y = 50, .check_a = 7, .check_b = 8, .buttons = 0x8000,
                               .target_type = -1, .valid = true};
    annotations.has_message = true;
    annotations.message_hash = hash;
    annotations.message_rect = {10, 20, 146, 80};
    // Ids 0 and 4 pass with different buttons, as the expected buttons depend on the id. The last
    // item has the right hash but belongs to group 1, and is left out during play.
    annotations.items = {
        make_item(4, 0, {20, 30, 40, 50}, hash, 0x0008),
        make_item(4, 4, {20, 30, 40, 50}, hash, 0x4000),
        make_item(4, 1, {20, 30, 40, 50}, hash, 0x0008),      // wrong buttons for its id
        make_item(4, 2, {20, 30, 40, 50}, hash ^ 1, 0x0001),  // another selection
        make_item(4, 3, {300, 30, 321, 50}, hash, 0x0004),    // off the screen
        make_item(1, 0, {20, 30, 40, 50}, hash),
    };
    GuestUiState state = classify();
    EXPECT_EQ(state.mode, "game");
    EXPECT_EQ(state.token, 3u);
    EXPECT_TRUE(state.has_context);
    EXPECT_EQ(state.context, hash);
    EXPECT_EQ(state.cursor_pick, annotations.cursor_pick);
    EXPECT_TRUE(state.has_bounds);
    EXPECT_EQ(state.bounds, annotations.message_rect);
    EXPECT_EQ(state.bounds_context, hash);
    ASSERT_EQ(state.items.size(), 2u);
    EXPECT_EQ(state.items[0].id, 0u);
    EXPECT_EQ(state.items[1].id, 4u);

    // The cursor moved since the pick was recorded, and the selection changed.
    scene.s16(rv::cursor_x, 201);
    // Halving 201 as an integer would still give 100, so this one-step move shows that the
    // comparison does not round.
    EXPECT_FALSE(classify().cursor_pick.valid);
    // Puts the cursor back, so that the next mismatch comes from the selection alone.
    scene.s16(rv::cursor_x, 200);
    scene.u8(rv::selection_count, 1);
    state = classify();
    EXPECT_FALSE(state.cursor_pick.valid);
    EXPECT_FALSE(state.has_bounds);
    EXPECT_TRUE(state.items.empty());

    // With the overlay up the mode is still game, but no selection hash is reported.
    scene.u8(rv::overlay_flag, 1);
    state = classify();
    EXPECT_EQ(state.mode, "game");
    EXPECT_FALSE(state.has_context);
}

TEST_F(Classification, ModalDialogButtons) {
    // Children 1 and 3 are left out: the first has no button handler, and the other has flag 0x2
    // added to the usual 0x18. Child 2 holds the focus.
    modal_dialog(0, {modal_button(10, 100), {.x0 = 0, .y0 = 0, .x1 = 5, .y1 = 5}, modal_button(120, 100),
                     {.x0 = 0, .y0 = 0, .x1 = 5, .y1 = 5, .flags = 0x1A, .handler = rv::modal_button_handler},
                     modal_button(10, 10)},
                 child_address(2));
    const GuestUiState state = classify();
    EXPECT_EQ(state.mode, "modal");
    EXPECT_EQ(state.token, root);
    EXPECT_FALSE(state.has_bounds);
    ASSERT_EQ(state.items.size(), 3u);
    // Ids are positions in the chain, so skipped children leave gaps: 0, 2, 4.
    EXPECT_EQ(state.items[0].id, 0u);
    EXPECT_EQ(state.items[1].id, 2u);
    EXPECT_EQ(state.items[2].id, 4u);
    EXPECT_EQ(state.items[1].selected, 1);
    EXPECT_EQ(state.items[0].selected, 0);
    EXPECT_EQ(state.items[1].activate, 1);
    // Child positions are added to the root's: (40, 30) plus (120, 100) gives (160, 130), and the
    // size stays 50 by 20.
    EXPECT_EQ((UiRect{state.items[1].x0, state.items[1].y0, state.items[1].x1, state.items[1].y1}),
              (UiRect{160, 130, 210, 150}));
}

TEST_F(Classification, MessageDialogPutsItsIdIntoTheToken) {
    modal_dialog(rv::message_root_type, {modal_button(10, 100)});
    // Only the low 16 bits count as the id. The token then becomes 0x12380300000, the id above the
    // root address.
    scene.u32(rv::message_id, 0xBEEF0123);
    GuestUiState state = classify();
    EXPECT_EQ(state.mode, "message");
    EXPECT_EQ(state.message_id, 0x0123);
    EXPECT_EQ(state.token, static_cast<uint64_t>(root) | 0x0123ull << 32);

    // The same root type with a second button is an ordinary dialog again, so the id goes back to
    // -1 although its word is still in the scene.
    modal_dialog(rv::message_root_type, {modal_button(10, 100), modal_button(80, 100)});
    state = classify();
    EXPECT_EQ(state.mode, "modal");
    EXPECT_EQ(state.message_id, -1);
}

TEST_F(Classification, BuildMenuSlots) {
    // This value counts from 0 while widget slots count from 1, so 1 selects slot 2, whose id is
    // 1. It is written before build_menu, which must leave it alone.
    scene.u32(rv::build_selected_slot, 1);
    // Slot 2 shows that flag 0x2 keeps a build item but clears its activate mark, whereas a modal
    // button with that flag is dropped. Slot 3 lacks flag 0x8 and gives no item.
    build_menu({build_button(1), build_button(2, 0x8 | 0x2), build_button(3, 0)});
    const GuestUiState state = classify();
    EXPECT_EQ(state.mode, "build");
    EXPECT_EQ(state.token, root);
    EXPECT_TRUE(state.has_bounds);
    EXPECT_EQ(state.bounds, (UiRect{100, 40, 300, 220}));
    EXPECT_EQ(state.bounds_context, 0u);
    ASSERT_EQ(state.items.size(), 2u);
    EXPECT_EQ(state.items[0].id, 0u);
    EXPECT_EQ(state.items[0].columns, 3u);
    EXPECT_EQ(state.items[0].selected, 0);
    EXPECT_EQ(state.items[0].activate, 1);
    EXPECT_EQ(state.items[1].id, 1u);
    EXPECT_EQ(state.items[1].selected, 1);
    EXPECT_EQ(state.items[1].activate, 0);
    EXPECT_EQ((UiRect{state.items[1].x0, state.items[1].y0, state.items[1].x1, state.items[1].y1}),
              (UiRect{110, 60, 140, 68}));
}

TEST_F(Classification, BrokenWidgetChainsEndWithoutItems) {
    struct Case {
        const char* name;
        std::function<void(Classification&)> build;
        const char* mode;
    };
    // One bad child discards the whole list, including good buttons read before it, while the mode
    // and the root token stay. Slots 0 and 10 are refused even after a valid slot 1.
    const Case cases[] = {
        {"build slot 0", [](Classification& t) { t.build_menu({build_button(1), build_button(0)}); }, "build"},
        {"build slot 10", [](Classification& t) { t.build_menu({build_button(1), build_button(10)}); }, "build"},
        {"child links back", [](Classification& t) {
             t.modal_dialog(0, {modal_button(10, 10), modal_button(10, 40), modal_button(10, 70)});
             // The link is the first word of a child's record. This loop returns to child 1 and
             // never to child 0, so a check against the first child alone would miss it.
             t.scene.u32(child_address(2), child_address(1));
         }, "modal"},
        {"child links to itself", [](Classification& t) {
             t.build_menu({build_button(1)});
             t.scene.u32(child_address(0), child_address(0));
         }, "build"},
        {"child past the RAM", [](Classification& t) {
             t.modal_dialog(0, {modal_button(10, 10)});
             t.scene.u32(child_address(0), 0x807FFFBC);
         }, "modal"},
        {"child unaligned", [](Classification& t) {
             t.modal_dialog(0, {modal_button(10, 10)});
             t.scene.u32(child_address(0), child_address(1) + 1);
         }, "modal"},
        {"65 children", [](Classification& t) {
             // One more than the 64 children the next test accepts.
             t.modal_dialog(0, std::vector<WidgetFields>(65, modal_button(10, 10)));
         }, "modal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a build flag set by one case would still be up in a later modal case.
        scene.bytes.assign(scene.bytes.size(), 0);
        c.build(*this);
        const GuestUiState state = classify();
        EXPECT_EQ(state.mode, c.mode);
        EXPECT_EQ(state.token, root);
        EXPECT_TRUE(state.items.empty());
    }
}

TEST_F(Classification, SixtyFourChildrenAreStillRead) {
    // The buttons share one rectangle, and still none is merged away as a duplicate.
    modal_dialog(0, std::vector<WidgetFields>(64, modal_button(10, 10)));
    EXPECT_EQ(classify().items.size(), 64u);
}

TEST_F(Classification, InvalidRootKeepsTheScreenWithoutItems) {
    modal_dialog(0, {modal_button(10, 10)});
    scene.u32(rv::modal_root, 0x807FFFBC);
    const GuestUiState state = classify();
    EXPECT_EQ(state.mode, "modal");
    // With no usable root the token is the plain game's 3, unlike a broken child chain, which
    // keeps the root as its token.
    EXPECT_EQ(state.token, 3u);
    EXPECT_TRUE(state.items.empty());
}

}  // namespace
}  // namespace vorn::desktop
