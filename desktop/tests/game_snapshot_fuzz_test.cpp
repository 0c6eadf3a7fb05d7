// Property tests: no snapshot content, view size or guest register value makes
// the classification, the minimap reader or the UI hooks crash or read outside
// their memory. Run under the address sanitizer to catch stray reads: every
// snapshot here is its own heap block of exactly its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "desktop/game/annotation_state.h"
#include "desktop/game/minimap_view.h"
#include "desktop/game/ui_classification.h"
#include "desktop/game/ui_hooks.h"
#include "desktop/tests/game_scene.h"
#include "testing/kit/guest_test_kit.h"

namespace vorn::desktop::game {
namespace {

namespace rv = revision;

// Every guest word the rules read at a fixed address, and the areas the
// mutated pointers below aim at.
constexpr uint32_t fixed_words[] = {
    rv::screen_mode & ~3u, rv::overlay_flag & ~3u, rv::pick_block_flag & ~3u, rv::modal_flag & ~3u,
    rv::build_flag & ~3u, rv::minimap_block_flag & ~3u, rv::minimap_shown & ~3u, rv::minimap_x0, rv::minimap_x1,
    rv::minimap_scale_x, rv::minimap_size_x, rv::minimap_shift, rv::minimap_limit_x, rv::minimap_limit_y,
    rv::minimap_region_a, rv::selection_count, rv::first_selected, rv::selected_objects,
    rv::selected_objects + 4, rv::selected_objects + 68, rv::player_owner, rv::cursor_x, rv::camera_x,
    rv::camera_y, rv::camera_min_x, rv::camera_min_y, rv::camera_max_x, rv::camera_max_y, rv::camera_zoom,
    rv::cursor_float_x, rv::cursor_float_y, rv::cursor_copy_x, rv::cursor_divisor, rv::current_ui_object,
    rv::message_surface_width, rv::message_surface_pixels, rv::text_bounds_x0, rv::text_bounds_x1,
    rv::current_choice, rv::menu_page, rv::menu_kind0_selection & ~3u, rv::list_page & ~3u,
    rv::list_entry_counts, rv::menu_item_state, rv::briefing_code, rv::modal_root, rv::build_root,
    rv::build_selected_slot, rv::message_id, rv::results_root, rv::results_tab, rv::results_records,
    rv::results_records + 4, rv::results_records + 8, rv::results_records + 12, rv::results_records + 16,
    rv::results_records + 20, rv::results_records + 24, rv::results_records + 28, rv::results_type,
    rv::results_tab_code};

// Pointer targets: ordinary records, and addresses at and past every bound.
constexpr uint32_t pointer_targets[] = {0x80300000, 0x80300100, 0x80300200, 0x80300300, 0x807FFFB8, 0x807FFFBC,
                                        0x807FFEE8, 0x807FFEEC, 0x807FE020, 0x807FE021, 0x807FFFFC, 0x807FFFFF,
                                        0x80800000, 0xFFFFFFFC, 0x7FFFFFFC, 0x00000000, 0x80000001};
// Values that the rules compare guest words with. A random 32-bit word would almost never equal
// one of them, and the code behind such a comparison would go untested.
constexpr uint32_t magic_words[] = {rv::briefing_code_value, rv::results_type, rv::results_type_code,
                                    rv::results_tab_code_value, rv::message_root_type, rv::build_button_handler,
                                    rv::modal_button_handler, rv::message_surface, 0x01800000 | 0x2D,
                                    0x00030000, 0x00040000, 0x000C0000, 0x00880000 | 60};

// A source of hostile but plausible guest states. All draws come from one generator with a fixed
// seed, so a failing round can be repeated; adding, removing or reordering a draw changes every
// state after it.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : random_(seed) {}

    // Gives 0 to n - 1; n must not be 0, since it is the divisor. The slight bias of the modulo
    // doesn't matter here.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

    // A value that often passes one of the rules' tests.
    uint32_t word() {
        // Each branch has about one chance in six: any bits, a small count or index, a pointer, a
        // known constant, a screen mode, or zero.
        switch (below(6)) {
        case 0: return static_cast<uint32_t>(random_());
        case 1: return below(30);
        case 2: {
            // One draw after the other: the order of a sum's operands (or a
            // call's arguments) is the compiler's, and the sequence must not be.
            const uint32_t target = pointer_targets[below(std::size(pointer_targets))];
            // Adding 0, 4 or 8 steps across the bounds: 0x807FFFFC + 4 is 0x80800000, just past
            // RAM, and 0xFFFFFFFC + 4 wraps to 0.
            return target + 4 * below(3);
        }
        case 3: return magic_words[below(std::size(magic_words))];
        case 4: return below(2) ? 0x00030000 : 0x00040000;  // screen mode in the high half
        default: return 0;
        }
    }

    // Taking the array by reference lets the compiler deduce N, so the index can't leave the
    // table.
    template <class T, size_t N>
    T pick(const T (&values)[N]) {
        return values[below(N)];
    }
    // Mostly ordinary records, so that chains through them get long.
    uint32_t pointer() { return below(4) ? pointer_targets[below(4)] : pick(pointer_targets); }

    // Writes a plausible game state into `scene`: the screen words from the
    // values the rules look for, widget-like records at the pointer targets,
    // other fixed words and a few random spots.
    void mutate(testing::GuestScene& scene) {
        static constexpr uint16_t modes[] = {3, 4, 12, 0, 0xFFFF};
        static constexpr uint32_t pages[] = {0, 7, 8, 13, 14, 18, 25, 3, 0xFFFFFFFF};
        static constexpr uint32_t flags[] = {0x18, 0x8, 0xA, 0x1A, 0};
        static constexpr uint32_t handlers[] = {rv::build_button_handler, rv::modal_button_handler, 0};
        static constexpr uint32_t root_types[] = {rv::message_root_type, rv::results_type, 0};
        // In the other half of the rounds the screen words of earlier rounds stay, so that
        // mutations build up on a screen already reached.
        if (below(2)) {
            scene.u16(rv::screen_mode, pick(modes));
            scene.u32(rv::menu_page, pick(pages));
            scene.u16(rv::modal_flag, static_cast<uint16_t>(below(2)));
            scene.u8(rv::build_flag, static_cast<uint8_t>(below(2)));
            // Set only one time in four, because an overlay rules out the screens below it and
            // would otherwise hide their rules too often.
            scene.u8(rv::overlay_flag, static_cast<uint8_t>(below(4) == 0));
            const uint32_t root = pointer();
            // The same record often serves as several roots at once. The results screen built
            // below also has its modal root and results root at one address.
            scene.u32(rv::modal_root, root);
            scene.u32(rv::build_root, below(2) ? root : pointer());
            scene.u32(rv::results_root, below(2) ? root : pointer());
            scene.u32(rv::briefing_code, below(2) ? rv::briefing_code_value : 0);
            scene.u32(rv::results_type, below(2) ? rv::results_type_code : 0);
            scene.u32(rv::results_tab, below(5));
        }
        for (uint32_t address : fixed_words) {
            if (below(4) == 0) {
                // Several entries are halfwords or bytes, so the address is rounded down and the
                // whole word is replaced, including a neighbour that shares it. This can also undo
                // a screen word set above.
                scene.u32(address & ~3u, word());
            }
        }
        for (uint32_t target : pointer_targets) {
            // Records are written only where all 72 bytes fit into RAM, because the live scene
            // hands each address straight to the guest memory write. The other targets remain
            // useful as pointers that must be refused.
            if (target < kseg0 || target > 0x807FFF00 || below(2)) {
                continue;
            }
            for (uint32_t offset = 0; offset < 72; offset += 4) {
                scene.u32(target + offset, word());
            }
            // Two times in three the next link is 0, so that lists end. The other links may point
            // back to the same record or an earlier one, and a walk over such a loop still has to
            // finish.
            scene.u32(target + 0, below(3) ? 0 : pointer());
            if (below(2)) {
                // A well-formed rectangle from (0, 0) to (10, 10), with two halfword coordinates
                // to a word; random words seldom give corners in the right order.
                scene.u32(target + 4, 0x00000000);
                scene.u32(target + 8, 0x000A000A);
            }
            // The offsets are those of GuestScene::widget: flags 24, slot 32, type 44, handler 48,
            // first child 68. They come after the random fill so that the plausible values win.
            scene.u32(target + 24, pick(flags));
            scene.u16(target + 32, static_cast<uint16_t>(below(11)));
            scene.u32(target + 44, pick(root_types));
            scene.u32(target + 48, pick(handlers));
            scene.u32(target + 68, pointer());
        }
        for (int i = 0; i < 8; ++i) {
            // Counting in words keeps the address aligned and the last possible word entirely
            // inside RAM.
            const uint32_t address = kseg0 + 4 * below(ram_size / 4);
            scene.u32(address, word());
        }
        // Now and then a whole screen of the deepest rules, which the words
        // above put together only by luck; later rounds mutate it further.
        switch (below(16)) {
        // This runs last, so nothing written earlier in the round can break the finished screen.
        // Each one comes up in about one round in sixteen, some 250 times in 4000 rounds.
        case 0: message_dialog(scene); break;
        case 1: results_screen(scene); break;
        default: break;
        }
    }

    // A modal message with its one button, at the first two pointer targets.
    static void message_dialog(testing::GuestScene& scene) {
        const uint32_t root = pointer_targets[0], button = pointer_targets[1];
        scene.in_game();
        scene.u16(rv::modal_flag, 1);
        scene.u32(rv::modal_root, root);
        // Fields not named here keep their default of zero, so neither record has a next link and
        // the walk ends after the one button.
        scene.widget(root, {.x0 = 40, .y0 = 30, .x1 = 280, .y1 = 200, .type = rv::message_root_type,
                            .first_child = button});
        scene.widget(button, {.x0 = 10, .y0 = 100, .x1 = 60, .y1 = 120, .flags = 0x18,
                              .handler = rv::modal_button_handler});
    }

    // The results screen on one of its pages, rooted at the first pointer target.
    void results_screen(testing::GuestScene& scene) {
        const uint32_t root = pointer_targets[0];
        scene.menus(13 + below(6));
        scene.u32(rv::results_root, root);
        scene.u32(rv::modal_root, root);
        // The type is checked through two steps: the word at root + 44 holds the address
        // rv::results_type, and the word at that address holds the code. Both are needed for the
        // root to count as a results screen. The rest of the record keeps whatever the mutations
        // left.
        scene.u32(root + 44, rv::results_type);
        scene.u32(rv::results_type, rv::results_type_code);
    }

    // Stands in for what the hooks would have recorded, without their checks, so the
    // classification also meets combinations of flags, ids and rectangles that don't fit the
    // snapshot.
    UiAnnotations annotations() {
        UiAnnotations result;
        result.ui_flag = below(2);
        result.has_carousel = below(2);
        result.carousel.selected = below(8);
        result.carousel.tag = below(2) ? 0xFFFFFFFF : word();
        result.carousel.has_bounds = below(2);
        result.carousel.bounds = rect();
        result.has_message = below(2);
        result.message_rect = rect();
        result.cursor_pick.valid = below(2);
        // The count is drawn once, in the loop's start, and gives 0 to 9 items.
        for (uint32_t i = below(10); i > 0; --i) {
            UiItem item;
            item.group = below(9);
            item.id = below(8);
            item.context = below(8);
            item.buttons = below(2) ? 0x4000 : below(16);
            item.selected = static_cast<uint8_t>(below(2));
            const UiRect r = rect();
            item.x0 = r.x0;
            item.y0 = r.y0;
            item.x1 = r.x1;
            item.y1 = r.y1;
            result.items.push_back(item);
        }
        return result;
    }

private:
    UiRect rect() {
        std::uniform_real_distribution<float> coordinate(-50, 700);
        // Corners may be reversed or off the screen. Elements of a braced list are evaluated from
        // left to right, so the four draws keep their order, which function arguments would not
        // guarantee.
        return {coordinate(random_), coordinate(random_), coordinate(random_), coordinate(random_)};
    }
    std::mt19937 random_;
};

// A snapshot in a heap block of exactly its size.
struct OwnedSnapshot {
    // The trailing parentheses zero the block. It has no spare bytes, so a read one past the end
    // is outside the allocation; a size of 0 is allowed too.
    explicit OwnedSnapshot(size_t size) : data(new uint8_t[size]()), size(size) {}
    std::span<const uint8_t> view() const { return {data.get(), size}; }
    std::unique_ptr<uint8_t[]> data;
    size_t size;
};

// Holds the snapshot by reference, so the snapshot must outlive the scene. An address below KSEG0
// wraps to a huge offset in the subtraction, so this one comparison drops writes on both sides of
// the block.
testing::GuestScene scene_over(OwnedSnapshot& snapshot) {
    return testing::GuestScene([&snapshot](uint32_t address, uint8_t value) {
        const size_t offset = address - kseg0;
        if (offset < snapshot.size) {
            snapshot.data[offset] = value;
        }
    });
}

TEST(SnapshotProperty, RandomAndMutatedSnapshotsAlwaysClassify) {
    OwnedSnapshot snapshot(snapshot_size);
    testing::GuestScene scene = scene_over(snapshot);
    std::minstd_rand noise(7);
    Mutator mutator(1234);
    std::set<std::string> modes;
    size_t with_items = 0;
    for (int round = 0; round < 4000; ++round) {
        // Random bytes return eight times in 4000 rounds. In between the mutations pile up, which
        // gives deeper states than a fresh start each round would.
        if (round % 500 == 0) {  // start again from random bytes
            std::generate(snapshot.data.get(), snapshot.data.get() + snapshot.size,
                          [&noise] { return static_cast<uint8_t>(noise()); });
        }
        mutator.mutate(scene);
        const UiAnnotations annotations = mutator.annotations();
        const GuestUiState state = classify_guest_ui(snapshot.view(), static_cast<uint64_t>(round), annotations);
        const MinimapView view = read_minimap_view(snapshot.view(), static_cast<uint64_t>(round));
        ASSERT_FALSE(state.mode.empty());
        // Besides the items handed in, the snapshot itself may add at most 64. This catches a list
        // walk that goes round a loop of next links.
        ASSERT_LE(state.items.size(), annotations.items.size() + 64);
        ASSERT_EQ(view.field, static_cast<uint64_t>(round));
        modes.insert(state.mode);
        with_items += !state.items.empty();
    }
    // The mutations reach the screens and their deeper rules, not only "unknown".
    for (const char* mode : {"menu", "game", "modal", "build", "briefing", "loading", "results", "message"}) {
        // Guards the generator itself: if a change to the draws stops reaching one of these
        // screens, the test fails instead of passing while it checks very little.
        EXPECT_TRUE(modes.count(mode)) << mode;
    }
    EXPECT_GT(with_items, 100u);
}

TEST(SnapshotProperty, ViewsOfAnySizeAreReadWithinThemselves) {
    Mutator mutator(99);
    // Sizes on both sides of the offsets where single values end, and one byte to either side of
    // the full size. A view one byte too long is refused just like a short one, so the mode is
    // always expected to be unknown.
    const size_t edges[] = {0, 1, 3, 0xA5AB5, 0xA5AB6, 0xAFDFB, 0xAFDFC, 0xD13DB, 0xD13DC,
                            snapshot_size - 1, snapshot_size + 1};
    for (int round = 0; round < 60; ++round) {
        // The first 11 rounds use the table and the remaining 49 a random size up to slightly more
        // than a full snapshot.
        const size_t size = round < static_cast<int>(std::size(edges)) ? edges[round] : mutator.below(snapshot_size + 16);
        OwnedSnapshot snapshot(size);
        testing::GuestScene scene = scene_over(snapshot);
        mutator.mutate(scene);
        const GuestUiState state = classify_guest_ui(snapshot.view(), 1, mutator.annotations());
        (void)read_minimap_view(snapshot.view(), 1);
        ASSERT_EQ(state.mode, "unknown");
    }
}

class LiveHookProperty : public vorn::testing::GuestTest {};

TEST_F(LiveHookProperty, HooksTakeAnyGuestStateAndRegisters) {
    Mutator mutator(4321);
    testing::GuestScene scene = testing::live_scene(rdram);
    std::array<uint64_t vrt_context::*, 12> registers = {&vrt_context::r2,  &vrt_context::r4,  &vrt_context::r5,
                                                         &vrt_context::r6,  &vrt_context::r7,  &vrt_context::r17,
                                                         &vrt_context::r18, &vrt_context::r19, &vrt_context::r20,
                                                         &vrt_context::r22, &vrt_context::r29, &vrt_context::r30};
    // Reset once and not per round, so that the hooks run in any order on top of the state left by
    // earlier calls, including lists that are already full.
    reset_annotation_state();
    for (int round = 0; round < 3000; ++round) {
        mutator.mutate(scene);
        for (auto reg : registers) {
            const uint32_t value = mutator.below(3) == 0 ? mutator.below(8) : mutator.word();
            // Sign-extends the 32-bit value as a 64-bit MIPS register holds it: 0x80300000 becomes
            // 0xFFFFFFFF80300000. Without the step through int32_t the upper half would stay zero.
            ctx.*reg = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
        }
        // Mostly 0 to 8, near the indexes the hooks expect, and in one round of four a word of any
        // kind.
        const uint32_t argument = mutator.below(4) == 0 ? mutator.word() : mutator.below(9);
        switch (mutator.below(10)) {
        case 0: place_menu_items(rdram, &ctx); break;
        case 1: set_ui_flag(rdram, &ctx, static_cast<int32_t>(argument)); break;
        case 2: record_menu_item(rdram, &ctx, argument); break;
        case 3: begin_text_boxes(rdram, &ctx); break;
        case 4: hash_text_boxes(rdram, &ctx); break;
        case 5: record_text_box(rdram, &ctx, static_cast<int32_t>(argument % 4)); break;
        case 6: record_message_box(rdram, &ctx); break;
        case 7: record_carousel_item(rdram, &ctx, argument); break;
        case 8: frame_hook(rdram, &ctx, argument % 3); break;
        default: {
            const UiAnnotations taken = take_ui_annotations();
            // Checks the combined result of a take: twice the cap that applies to each of the two
            // item lists below, plus six further entries.
            ASSERT_LE(taken.items.size(), 2 * max_ui_items + 6);
            break;
        }
        }
        // Taken only after the hook has returned, and held while the shared state is read. The
        // caps are checked after every round, so the first call that lets a list grow too long is
        // the one that fails.
        std::lock_guard lock(hook_mutex);
        ASSERT_LE(annotation_state().text_boxes.size(), max_text_boxes);
        ASSERT_LE(annotation_state().menu_items.size(), max_ui_items);
        ASSERT_LE(annotation_state().group7_items.size(), max_ui_items);
    }
}

}  // namespace
}  // namespace vorn::desktop::game
