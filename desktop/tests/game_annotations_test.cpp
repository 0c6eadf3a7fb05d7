// The UI annotation hooks over live guest memory: menu items, message-box
// choices, the message box, the carousel and the per-task take.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "desktop/game/annotation_state.h"
#include "desktop/game/live_guest.h"
#include "desktop/game/ui_hooks.h"
#include "desktop/tests/game_scene.h"
#include "testing/kit/guest_test_kit.h"

namespace vorn::desktop::game {
namespace {

using testing::live_scene;
namespace rv = revision;

// Guest addresses in KSEG0, spaced so that the structures don't overlap. The menu object holds its
// id at +4 and the placed menu at +12; sprite sits 0x100 above placed_menu, clear of that word.
// The two ids must be equal for recorded items to be found again when the menu is placed.
constexpr uint32_t menu_object = 0x80200000;
constexpr uint32_t placed_menu = 0x80300000;
constexpr uint32_t menu_id = 0x1234;
constexpr uint32_t surface_pixels = 0x80400000;
constexpr uint32_t sprite = 0x80300100;

// Fixture for the hooks, which read their arguments from MIPS registers in ctx and from guest
// memory written through scene. What they gather is kept outside the fixture object, so it has to
// be reset before a test, and again between the cases of a table-driven test.
class AnnotationHooks : public vorn::testing::GuestTest {
protected:
    void SetUp() override { reset_annotation_state(); }

    // Sign-extends through int64_t, so -1 fills the 64-bit register with ones, as a MIPS register
    // holds a negative 32-bit value.
    void set(uint64_t vrt_context::* reg, int64_t value) { ctx.*reg = static_cast<uint64_t>(value); }
    // Loads r4 to r7, the first four argument registers. place() and show_message_box() write the
    // same registers, so a rectangle set before either of them has to be loaded again for a later
    // record.
    void rect_args(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        set(&vrt_context::r4, x0);
        set(&vrt_context::r5, y0);
        set(&vrt_context::r6, x1);
        set(&vrt_context::r7, y1);
    }

    // A menu whose items are recorded for menu_id.
    void menu_screen(uint32_t page) {
        // Selects the menus and the page, then makes menu_object the current object. Its id at +4
        // is the one the records are filed under, so this has to run before record_menu_item.
        scene.menus(page);
        scene.u32(rv::current_ui_object, menu_object);
        scene.u32(menu_object + 4, menu_id);
    }
    // Places the recorded items of menu_id at (dx, dy) with the scale in percent.
    void place(int32_t dx, int32_t dy, int32_t percent = 100) {
        scene.u32(placed_menu + 12, menu_id);
        // The scale is the fifth argument and so goes on the guest stack, relative to r29. A test
        // that moves r29 therefore also moves where this word belongs.
        vorn::testing::set_stack_arg(rdram, ctx, 0, static_cast<uint32_t>(percent));
        set(&vrt_context::r4, placed_menu);
        set(&vrt_context::r5, 0);
        set(&vrt_context::r6, dx);
        set(&vrt_context::r7, dy);
        place_menu_items(rdram, &ctx);
    }

    // The message surface is current, 136 x 60, with some text drawn.
    void message_surface() {
        // Also used to put the surface back after a test has spoiled it, so it writes the object,
        // size, pixels and text bounds again each time.
        scene.in_game();
        scene.u32(rv::current_ui_object, rv::message_surface);
        scene.u16(rv::message_surface_width, 136);
        scene.u16(rv::message_surface_height, 60);
        scene.u32(rv::message_surface_pixels, surface_pixels);
        // Writes every seventh byte, which is enough to make the surface count as drawn; a surface
        // of zeros shows no message.
        for (uint32_t i = 0; i < 136 * 60; i += 7) {
            scene.u8(surface_pixels + i, static_cast<uint8_t>(i));
        }
        // The bounds are inclusive. Columns 20 to 60 and rows 10 to 20 come out as the half-open
        // rectangle (20, 10)-(61, 21) in the expected results.
        scene.s16(rv::text_bounds_x0, 20);
        scene.s16(rv::text_bounds_y0, 10);
        scene.s16(rv::text_bounds_x1, 60);
        scene.s16(rv::text_bounds_y1, 20);
    }
    // Choice n is the current one, its marker at (5, 12).
    void record_choice(uint32_t n) {
        // The current entry and r17 must name the same choice, or the record is refused. The
        // marker position is read from the entry as two signed 16-bit values at +14 and +16.
        const uint32_t entry = rv::choice_entries + rv::choice_entry_size * n;
        scene.u32(rv::current_choice, entry);
        scene.s16(entry + 14, 5);
        scene.s16(entry + 16, 12);
        set(&vrt_context::r17, n);
        record_text_box(rdram, &ctx, 0);
    }
    // Reuses rect_args to fill r4 to r7, though the values are a surface address, x, y and 1, not
    // a rectangle. Recorded choices appear with the box only if hash_text_boxes has run on them
    // before this call.
    void show_message_box(int32_t x, int32_t y) {
        rect_args(static_cast<int32_t>(rv::message_surface), x, y, 1);
        record_message_box(rdram, &ctx);
    }

    testing::GuestScene scene = live_scene(rdram);
};

// The UI flag is a lasting state: a second take still reports it, and it changes only with the
// next set_ui_flag. A nonzero value such as 7 reads as true.
TEST_F(AnnotationHooks, TakeOnEmptyStateKeepsOnlyTheUiFlag) {
    set_ui_flag(rdram, &ctx, 7);
    UiAnnotations first = take_ui_annotations();
    EXPECT_TRUE(first.items.empty());
    EXPECT_TRUE(first.ui_flag);
    EXPECT_FALSE(first.has_message);
    EXPECT_FALSE(first.has_carousel);
    EXPECT_EQ(first.cursor_pick, CursorPickState{});
    EXPECT_TRUE(take_ui_annotations().ui_flag);
    set_ui_flag(rdram, &ctx, 0);
    EXPECT_FALSE(take_ui_annotations().ui_flag);
}

TEST_F(AnnotationHooks, MenuItemIsPlacedScaledAndMoved) {
    menu_screen(0);
    // Equals the item's id, 3 - 1 = 2, which is why the item is expected to be selected.
    scene.u8(rv::menu_kind0_selection, 2);
    set(&vrt_context::r19, 3);  // kind 0: id = s3 - 1
    rect_args(10, 20, 50, 30);
    record_menu_item(rdram, &ctx, 0);
    // Scales first and then moves: x0 = 100 + 10 * 2 = 120, y0 = 50 + 20 * 2 = 90, x1 = 100 + 50 *
    // 2 = 200 and y1 = 50 + 30 * 2 = 110.
    place(100, 50, 200);

    const UiAnnotations taken = take_ui_annotations();
    ASSERT_EQ(taken.items.size(), 1u);
    // Compared as a whole below, so the fields not set here must keep their defaults in the taken
    // item too.
    UiItem expected;
    expected.id = 2;
    expected.group = group_menu_list;
    expected.x0 = 120;
    expected.y0 = 90;
    expected.x1 = 200;
    expected.y1 = 110;
    expected.selected = 1;
    expected.activate = 1;
    EXPECT_EQ(taken.items[0], expected);
    // The records went with the take: placing again yields nothing.
    place(0, 0);
    EXPECT_TRUE(take_ui_annotations().items.empty());
}

TEST_F(AnnotationHooks, MenuItemKinds) {
    // One call of record_menu_item: s2, s4, s6 and fp go into r18, r20, r22 and r30, and the
    // fields after placed are the expected item. A refused case leaves those at zero, and they are
    // not looked at.
    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t page;
        int64_t s2, s4, s6, fp;
        bool entry_selected;
        bool placed;  // false: the record is refused
        uint32_t id, group;
        uint8_t selected, horizontal, activate;
        uint32_t context;
        float x0, y1;  // after the caps
    };
    // The source of the id depends on the kind. Kinds 1 and 3 use s2 - 1, so 5 gives id 4, while
    // 33 gives 32 and 0 gives -1, both outside 0 to 31. Kind 2 uses s2 as it is, and kind 6 uses
    // s4 and takes its context from s6. Kind 1 is selected when fp equals the id: 3 matches, 2
    // does not.
    const Case cases[] = {
        {"kind 1 row", 1, 0, 4, 0, 0, 3, false, true, 3, group_menu_row, 1, 1, 0, 0, 10, 90},
        {"kind 1 not current", 1, 0, 4, 0, 0, 2, false, true, 3, group_menu_row, 0, 1, 0, 0, 10, 90},
        {"kind 2 caps x0", 2, 0, 1, 0, 0, 0, true, true, 1, group_menu_entry, 1, 0, 1, 0, 10, 90},
        {"kind 2 beyond the page", 2, 0, 3, 0, 0, 0, false, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"kind 3", 3, 0, 5, 0, 0, 0, false, true, 4, group_menu_entry, 0, 0, 1, 0, 10, 90},
        {"kind 6 caps y1", 6, 8, 0, 2, 0x55, 0, false, true, 2, group_placed_menu, 0, 0, 1, 0x55, 10, 36},
        {"kind 7 needs page 8", 7, 0, 0, 2, 0, 0, false, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"id 32 refused", 3, 0, 33, 0, 0, 0, false, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"id -1 refused", 3, 0, 0, 0, 0, 0, false, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"kind 8 refused", 8, 0, 1, 0, 0, 0, false, false, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed per case, because a placed item of kind 6 survives a take and would turn up in
        // the cases after it.
        reset_annotation_state();
        menu_screen(c.page);
        // Page 2 selects the count at list_entry_counts + 2. With 3 entries, kind 2 accepts id 1
        // and refuses id 3.
        scene.u8(rv::list_page, 2);
        scene.u8(rv::list_entry_counts + 2, 3);
        scene.u32(rv::menu_item_state, c.entry_selected ? rv::menu_item_selected : 0);
        set(&vrt_context::r18, c.s2);
        set(&vrt_context::r20, c.s4);
        set(&vrt_context::r22, c.s6);
        set(&vrt_context::r30, c.fp);
        // The left edge of 120 stays for kind 2 alone, to show it capped to 109. The other kinds
        // in the table get 10 from the call below. The bottom edge of 90 becomes 36 for kind 6,
        // which is 16 below the top edge of 20.
        rect_args(120, 20, 200, 90);
        if (c.kind == 1 || c.kind >= 3) {
            rect_args(10, 20, 200, 90);
        }
        record_menu_item(rdram, &ctx, c.kind);
        place(0, 0);
        const UiAnnotations taken = take_ui_annotations();
        if (!c.placed) {
            EXPECT_TRUE(taken.items.empty());
            continue;
        }
        ASSERT_EQ(taken.items.size(), 1u);
        const UiItem& item = taken.items[0];
        EXPECT_EQ(item.id, c.id);
        EXPECT_EQ(item.group, c.group);
        EXPECT_EQ(item.selected, c.selected);
        EXPECT_EQ(item.horizontal, c.horizontal);
        EXPECT_EQ(item.activate, c.activate);
        EXPECT_EQ(item.context, c.context);
        // Kind 2 has its own expected value here, so the 10 in its table row is not used.
        EXPECT_EQ(item.x0, c.kind == 2 ? 109.0f : c.x0);
        EXPECT_EQ(item.y1, c.y1);
    }
}

// Starts from a record that would be accepted, with id 2 - 1 = 1 and a valid rectangle, and spoils
// one thing at a time, so an empty result points to that one guard.
TEST_F(AnnotationHooks, MenuItemGuardsRefuseBadGuestData) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    // The pointer 0x807FFFFC is itself inside the 8 MB of RAM, but the id is read at +4, which is
    // 0x80800000, the first address past the end.
    const Case cases[] = {
        {"not in the menus", [&] { scene.u16(rv::screen_mode, 3); }},
        {"menu pointer past the RAM", [&] { scene.u32(rv::current_ui_object, 0x807FFFFC); }},
        {"menu pointer outside KSEG0", [&] { scene.u32(rv::current_ui_object, 0x00200000); }},
        {"rectangle too wide", [&] { rect_args(10, 20, 1025, 90); }},
        {"rectangle upside down", [&] { rect_args(10, 90, 200, 20); }},
        {"negative x0", [&] { rect_args(-1, 20, 200, 90); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_annotation_state();
        menu_screen(0);
        set(&vrt_context::r18, 2);
        rect_args(10, 20, 200, 90);
        // Must come after the valid setup, which would overwrite the bad value, and before the
        // record, which has to see it.
        c.spoil();
        record_menu_item(rdram, &ctx, 3);
        // Puts the menu back before placing. Otherwise the placement could be what fails, and the
        // empty take would say nothing about the record.
        menu_screen(0);
        place(0, 0);
        EXPECT_TRUE(take_ui_annotations().items.empty());
    }
}

// Both records have id 2 - 1 = 1 in the same group of the same menu, so the second replaces the
// first, rectangle included, instead of adding an item.
TEST_F(AnnotationHooks, SameMenuItemTwiceIsStoredOnceWithTheLaterValues) {
    menu_screen(0);
    set(&vrt_context::r18, 2);
    rect_args(10, 20, 30, 40);
    record_menu_item(rdram, &ctx, 3);
    rect_args(50, 60, 70, 80);
    record_menu_item(rdram, &ctx, 3);
    place(0, 0);
    place(0, 0);  // placing twice overwrites the same screen item
    const UiAnnotations taken = take_ui_annotations();
    ASSERT_EQ(taken.items.size(), 1u);
    EXPECT_EQ(taken.items[0].x0, 50);
    EXPECT_EQ(taken.items[0].y1, 80);
}

TEST_F(AnnotationHooks, SixtyFifthMenuItemIsDropped) {
    menu_screen(0);
    rect_args(10, 20, 30, 40);
    // Fills the store exactly: ids 0 to 31 in two groups make 32 * 2 = 64 different items, so none
    // of them replaces another.
    for (int64_t id = 1; id <= 32; ++id) {
        set(&vrt_context::r19, id);  // kind 0, group 1
        record_menu_item(rdram, &ctx, 0);
        set(&vrt_context::r18, id);  // kind 3, group 3
        record_menu_item(rdram, &ctx, 3);
    }
    set(&vrt_context::r18, 1);  // kind 1, group 2: the 65th
    // Id 0 with a valid rectangle, so lack of room is the one reason to refuse it. The newcomer is
    // dropped and the 64 older items stay.
    record_menu_item(rdram, &ctx, 1);
    place(0, 0);
    const UiAnnotations taken = take_ui_annotations();
    EXPECT_EQ(taken.items.size(), 64u);
    for (const UiItem& item : taken.items) {
        EXPECT_NE(item.group, group_menu_row);
    }
}

// Unlike other menu items, these stay on the screen after a take, so placing once is enough for
// several takes in a row.
TEST_F(AnnotationHooks, PlacedGroupSevenItemsLastUntilTheNextKindFive) {
    menu_screen(8);
    set(&vrt_context::r20, 1);
    rect_args(10, 20, 30, 40);
    record_menu_item(rdram, &ctx, 6);  // id 1, group 7
    place(5, 5);
    for (int take = 0; take < 3; ++take) {
        const UiAnnotations taken = take_ui_annotations();
        ASSERT_EQ(taken.items.size(), 1u) << take;
        EXPECT_EQ(taken.items[0].group, group_placed_menu);
    }
    set(&vrt_context::r20, 3);
    // place() has put its own arguments in r4 to r7, so the rectangle is loaded again.
    rect_args(10, 20, 30, 40);
    // The new record is not placed, so the take that follows shows the clearing alone.
    record_menu_item(rdram, &ctx, 5);  // empties the placed group-7 items
    EXPECT_TRUE(take_ui_annotations().items.empty());
}

// Three refused calls share one take at the end. The record stays available to each of them, so
// one call getting through would be enough to produce an item and fail the test.
TEST_F(AnnotationHooks, PlacementNeedsAPlausibleCall) {
    menu_screen(0);
    set(&vrt_context::r18, 2);
    rect_args(10, 20, 30, 40);
    record_menu_item(rdram, &ctx, 3);
    place(0, 0, 401);  // scale above 4
    place(0, 0, 0);
    // Comes last because r29 keeps this value for the calls after it.
    ctx.r29 = 0x807FFFF0;  // stack words would leave the RAM
    place(0, 0);
    EXPECT_TRUE(take_ui_annotations().items.empty());
}

// Runs the full order: begin, record, hash, show. The joined box on the surface is (5, 10)-(61,
// 23); the message box at (100, 150) moves it to (105, 160)-(161, 173).
TEST_F(AnnotationHooks, ChoiceIsPlacedOnTheMessageBoxWhenItsPixelsStillMatch) {
    message_surface();
    begin_text_boxes(rdram, &ctx);
    record_choice(1);
    hash_text_boxes(rdram, &ctx);
    show_message_box(100, 150);

    const UiAnnotations taken = take_ui_annotations();
    EXPECT_TRUE(taken.has_message);
    EXPECT_EQ(taken.message_rect, (UiRect{100, 150, 236, 210}));
    // Computed afresh from guest memory, which works because the surface has not changed since the
    // box was shown. The choice carries the same hash as its context, which ties it to this
    // message.
    EXPECT_EQ(taken.message_hash, selection_hash(LiveGuest(rdram)));
    ASSERT_EQ(taken.items.size(), 1u);
    const UiItem& item = taken.items[0];
    EXPECT_EQ(item.id, 1u);
    EXPECT_EQ(item.group, group_choice);
    // The choice marker (5, 12)-(17, 23) joined with the text (20, 10)-(61, 21).
    EXPECT_EQ((UiRect{item.x0, item.y0, item.x1, item.y1}), (UiRect{105, 160, 161, 173}));
    EXPECT_EQ(item.buttons, 0x0002u);
    EXPECT_EQ(item.activate, 1);
    EXPECT_EQ(item.context, taken.message_hash);
    EXPECT_NE(item.label, 0u);
}

TEST_F(AnnotationHooks, ChoiceIsDroppedWhenTheSurfaceChangedOrWasNeverHashed) {
    message_surface();
    begin_text_boxes(rdram, &ctx);
    record_choice(0);
    show_message_box(0, 0);  // not hashed yet
    EXPECT_TRUE(take_ui_annotations().items.empty());

    // The box recorded before the first take is still held, so hashing it now makes it ready to
    // show. The empty result below then comes from the changed pixel and not from a missing box.
    hash_text_boxes(rdram, &ctx);
    // Pixel (30, 15) lies inside the choice's box (5, 10)-(61, 23). Its offset, 2070, is not a
    // multiple of 7, so message_surface did not write it. The change costs the choice but not the
    // message itself.
    scene.u8(surface_pixels + 136 * 15 + 30, 0xEE);  // inside the box
    show_message_box(0, 0);
    const UiAnnotations taken = take_ui_annotations();
    EXPECT_TRUE(taken.has_message);
    EXPECT_TRUE(taken.items.empty());
}

TEST_F(AnnotationHooks, BlankSurfaceShowsNoMessage) {
    message_surface();
    // Clears every byte of the surface, since message_surface has just drawn into it.
    for (uint32_t i = 0; i < 136 * 60; ++i) {
        scene.u8(surface_pixels + i, 0);
    }
    show_message_box(10, 10);
    EXPECT_FALSE(take_ui_annotations().has_message);
}

TEST_F(AnnotationHooks, MessageBoxOffTheScreenIsIgnored) {
    message_surface();
    // The box is 136 wide, so 184 is the last x that fits a screen 320 wide. Both bad positions
    // are tried before the single take.
    show_message_box(185, 0);  // 185 + 136 > 320
    show_message_box(0, -1);
    EXPECT_FALSE(take_ui_annotations().has_message);
}

// A text box of phases 1 and 2 is built by two calls, and the first leaves its part for the second
// per thread. A phase 2 without it adds nothing, which the first half shows for a missing phase 1
// and for one run elsewhere.
TEST_F(AnnotationHooks, SecondPhaseNeedsTheFirstOnTheSameThread) {
    message_surface();
    begin_text_boxes(rdram, &ctx);
    record_text_box(rdram, &ctx, 2);  // no phase 1 before
    std::thread other([&] { record_text_box(rdram, &ctx, 1); });
    // Joined before ctx and the guest memory are used again, so the two threads do not touch them
    // at the same time.
    other.join();
    record_text_box(rdram, &ctx, 2);  // phase 1 ran on another thread
    hash_text_boxes(rdram, &ctx);
    show_message_box(0, 0);
    EXPECT_TRUE(take_ui_annotations().items.empty());

    // The same two calls on one thread give one box.
    record_text_box(rdram, &ctx, 1);
    record_text_box(rdram, &ctx, 2);
    hash_text_boxes(rdram, &ctx);
    show_message_box(0, 0);
    const UiAnnotations taken = take_ui_annotations();
    ASSERT_EQ(taken.items.size(), 1u);
    EXPECT_EQ(taken.items[0].id, 4u);
    EXPECT_EQ(taken.items[0].buttons, 0x4000u);
    // The cancel marker (34, 49)-(46, 60) joined with the text (20, 10)-(61, 21).
    EXPECT_EQ((UiRect{taken.items[0].x0, taken.items[0].y0, taken.items[0].x1, taken.items[0].y1}),
              (UiRect{20, 10, 61, 60}));
}

TEST_F(AnnotationHooks, SixthTextBoxIsDropped) {
    message_surface();
    begin_text_boxes(rdram, &ctx);
    // The same choice six times makes separate boxes, not one replaced box as with menu items, so
    // this reaches the limit of five.
    for (int i = 0; i < 6; ++i) {
        record_choice(2);
    }
    hash_text_boxes(rdram, &ctx);
    show_message_box(0, 0);
    EXPECT_EQ(take_ui_annotations().items.size(), 5u);
    // Text boxes outlive the take until the next begin.
    show_message_box(0, 0);
    // The hash is kept along with the boxes: showing the message again needs no new
    // hash_text_boxes while the pixels are unchanged.
    EXPECT_EQ(take_ui_annotations().items.size(), 5u);
    begin_text_boxes(rdram, &ctx);
    show_message_box(0, 0);
    EXPECT_TRUE(take_ui_annotations().items.empty());
}

TEST_F(AnnotationHooks, TextBoxGuards) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    // The surface takes 136 * 60 = 0x1FE0 bytes, so pixels at 0x807FE021 end at 0x80800001, one
    // byte past the RAM. The text bound 136 is inclusive and the last column is 135, so it is one
    // too far.
    const Case cases[] = {
        {"fp set", [&] { ctx.r30 = 1; }},
        {"overlay", [&] { scene.u8(rv::overlay_flag, 1); }},
        {"other interface object", [&] { scene.u32(rv::current_ui_object, 0x80001000); }},
        {"pixels past the RAM", [&] { scene.u32(rv::message_surface_pixels, 0x807FE021); }},
        {"surface of another size", [&] { scene.u16(rv::message_surface_width, 135); }},
        {"text wider than the surface", [&] { scene.s16(rv::text_bounds_x1, 136); }},
        {"choice not current", [&] { scene.u32(rv::current_choice, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_annotation_state();
        ctx.r30 = 0;
        message_surface();
        begin_text_boxes(rdram, &ctx);
        // Sets up choice 0 by hand instead of through record_choice, which would record at once
        // and leave no point at which to spoil the scene.
        scene.u32(rv::current_choice, rv::choice_entries);
        scene.s16(rv::choice_entries + 14, 5);
        scene.s16(rv::choice_entries + 16, 12);
        ctx.r17 = 0;
        c.spoil();
        record_text_box(rdram, &ctx, 0);
        // fp and the surface are put back before hashing and showing, so that these two calls do
        // not fail for the spoiled value themselves.
        ctx.r30 = 0;
        message_surface();
        hash_text_boxes(rdram, &ctx);
        show_message_box(0, 0);
        EXPECT_TRUE(take_ui_annotations().items.empty());
    }
}

// Adds a carousel frame on the guest stack and a sprite of 40 x 20. At 50 percent an item is 20 x
// 10.
class CarouselHook : public AnnotationHooks {
protected:
    void SetUp() override {
        // The override hides the base version, which resets the annotation state, so it has to be
        // called here.
        AnnotationHooks::SetUp();
        scene.menus(0);
        scene.u32(vorn::testing::test_stack_pointer + 0x88, 2);  // current entry
        scene.u32(vorn::testing::test_stack_pointer + 0x288, 50);  // percent
        scene.u16(sprite + 8, 40);
        scene.u16(sprite + 10, 20);
    }
    // The item is current when s3 - kind is 0; s3 is passed separately from the id for that
    // reason.
    void item(uint32_t kind, int32_t x, int32_t y, int64_t id, int64_t s3) {
        set(&vrt_context::r4, sprite);
        set(&vrt_context::r6, x);
        set(&vrt_context::r7, y);
        set(&vrt_context::r20, id);
        set(&vrt_context::r19, s3);
        record_carousel_item(rdram, &ctx, kind);
    }
};

// The second rectangle is (90, 65)-(110, 75), so the union with the first is (90, 60)-(120, 75).
// The third item has another id and stays apart, at y = 10 + 5 = 15.
TEST_F(CarouselHook, ItemsWithTheSameIdWidenToTheUnion) {
    item(1, 100, 60, 2, 1);  // 40 x 20 at 50 %: (100, 60)-(120, 70)
    item(1, 90, 65, 2, 1);
    ctx.r2 = 5;
    item(0, 300, 10, 3, 2);  // kind 0 adds v0 to y; s3 - kind = 2: not current
    const UiAnnotations taken = take_ui_annotations();
    ASSERT_EQ(taken.items.size(), 2u);
    EXPECT_EQ((UiRect{taken.items[0].x0, taken.items[0].y0, taken.items[0].x1, taken.items[0].y1}),
              (UiRect{90, 60, 120, 75}));
    EXPECT_EQ(taken.items[0].selected, 1);
    EXPECT_EQ(taken.items[0].activate, 1);
    EXPECT_EQ(taken.items[0].horizontal, 1);
    EXPECT_EQ(taken.items[0].context, 2u);
    EXPECT_EQ((UiRect{taken.items[1].x0, taken.items[1].y0, taken.items[1].x1, taken.items[1].y1}),
              (UiRect{300, 15, 320, 25}));
    EXPECT_EQ(taken.items[1].selected, 0);
}

TEST_F(CarouselHook, StateAndBoundsInEitherOrder) {
    const uint32_t sp = vorn::testing::test_stack_pointer;
    scene.u32(sp + 0x2C8, 1);
    scene.u32(sp + 0x27C, 535);
    // The bounds ignore the 50 percent on the stack. The top is 380 + 88 = 468 and the bottom 468
    // + 20 = 488, clipped to 480. No state has been recorded yet, so the tag still has its default
    // of 0xFFFFFFFF.
    item(3, 600, 380, 0, 0);  // bounds first: 100 %, y + 88, clipped to 640 x 480
    UiAnnotations taken = take_ui_annotations();
    ASSERT_TRUE(taken.has_carousel);
    EXPECT_EQ(taken.carousel.tag, 0xFFFFFFFFu);
    EXPECT_EQ(taken.carousel.bounds, (UiRect{600, 468, 640, 480}));
    EXPECT_EQ(taken.carousel.bounds_index, 2u);

    item(3, 0, 0, 0, 0);
    record_carousel_item(rdram, &ctx, 2);  // the state keeps the bounds
    taken = take_ui_annotations();
    EXPECT_TRUE(taken.carousel.ready);
    EXPECT_EQ(taken.carousel.tag, 535u);
    EXPECT_EQ(taken.carousel.selected, 2u);
    EXPECT_TRUE(taken.carousel.has_bounds);
    EXPECT_EQ(taken.carousel.bounds, (UiRect{0, 88, 40, 108}));

    // This word alone makes the state not ready; the one at 0x2C8 is still 1. The earlier take
    // removed the bounds, so the new state starts without them.
    scene.u32(sp + 0x2B8, 1);  // busy
    record_carousel_item(rdram, &ctx, 2);  // a fresh state has no bounds
    taken = take_ui_annotations();
    EXPECT_FALSE(taken.carousel.ready);
    EXPECT_FALSE(taken.carousel.has_bounds);
}

TEST_F(CarouselHook, Guards) {
    const uint32_t sp = vorn::testing::test_stack_pointer;
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    // Entries and ids stop at 5, and x must be below 640. Adding the item's width of 20 to
    // 0x7FFFFFFF does not fit in 32 signed bits, so the hook has to refuse that position without
    // relying on the wrapped sum.
    const Case cases[] = {
        {"entry 6", [&] { scene.u32(sp + 0x88, 6); }},
        {"other page", [&] { scene.u32(rv::menu_page, 1); }},
        {"percent 0", [&] { scene.u32(sp + 0x288, 0); }},
        {"sprite height 0", [&] { scene.u16(sprite + 10, 0); }},
        {"stack past its bound", [&] { ctx.r29 = 0x807FFD04; }},
        {"id 6", [&] { ctx.r20 = 6; }},
        {"off the right edge", [&] { ctx.r6 = 640; }},
        {"extreme position", [&] { ctx.r6 = 0x7FFFFFFF; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the stack words and the sprite again, since a case may have spoiled them, and
        // drops what was recorded.
        SetUp();
        // Undoes register changes of the case before, above all the moved r29, so it must come
        // before the arguments are loaded.
        vorn::testing::reset_context(ctx);
        set(&vrt_context::r4, sprite);
        set(&vrt_context::r6, 100);
        set(&vrt_context::r7, 60);
        ctx.r20 = 1;
        ctx.r19 = 1;
        c.spoil();
        record_carousel_item(rdram, &ctx, 1);
        EXPECT_TRUE(take_ui_annotations().items.empty());
    }
}

}  // namespace
}  // namespace vorn::desktop::game
