// The minimap, cursor and camera read from a big-endian snapshot.
#include <gtest/gtest.h>

#include <functional>

#include "desktop/game/minimap_view.h"
#include "desktop/tests/game_scene.h"

namespace vorn::desktop {
namespace {

using game::testing::SnapshotScene;
namespace rv = game::revision;

// FNV-1a written out independently of the code under test.
uint32_t fnv(const std::vector<uint8_t>& bytes) {
    // The offset basis and prime of 32-bit FNV. XOR comes before the multiplication, which is what
    // makes it the 1a variant, and the unsigned product wraps modulo 2^32 as the hash requires.
    uint32_t hash = 2166136261u;
    for (uint8_t b : bytes) {
        hash = (hash ^ b) * 16777619u;
    }
    return hash;
}

// Writes the float position and its integer copy separately, because the reader accepts a cursor
// only when the two agree closely. A test can thus set them apart on purpose.
void cursor(SnapshotScene& scene, float x, float y, int16_t copy_x, int16_t copy_y) {
    scene.f32(rv::cursor_float_x, x);
    scene.f32(rv::cursor_float_y, y);
    scene.s16(rv::cursor_copy_x, copy_x);
    scene.s16(rv::cursor_copy_y, copy_y);
}

// Camera words are signed 32-bit integers in the guest, so negative values are stored as two's
// complement, while the zoom is a float. The position (101, -7) lies within the limits, which
// leaves the zoom to decide whether the camera is valid.
void camera(SnapshotScene& scene, float zoom) {
    scene.u32(rv::camera_min_x, static_cast<uint32_t>(-1000));
    scene.u32(rv::camera_min_y, static_cast<uint32_t>(-2000));
    scene.u32(rv::camera_max_x, 3000);
    scene.u32(rv::camera_max_y, 4000);
    scene.u32(rv::camera_x, 101);
    scene.u32(rv::camera_y, static_cast<uint32_t>(-7));
    scene.f32(rv::camera_zoom, zoom);
}

TEST(MinimapView, ValidMinimapWithItsRegionHash) {
    SnapshotScene scene;
    scene.minimap();
    scene.u16(rv::minimap_region_a, 0x1234);
    scene.u16(rv::minimap_region_b, 0xABCD);
    const MinimapView view = read_minimap_view(scene.view(), 55);
    EXPECT_EQ(view.field, 55u);
    const game::MinimapRegion& m = view.minimap;
    EXPECT_EQ(m.valid, 1u);
    // The coordinates and sizes come back unscaled, unlike the cursor and camera, which are
    // halved. In the hash below each value is two bytes, high byte first: the limit 320 is 1, 64
    // because 256 + 64 = 320.
    EXPECT_EQ((std::vector<int32_t>{m.x0, m.y0, m.x1, m.y1, m.scale_x, m.scale_y, m.size_y, m.shift, m.size_x,
                                    m.limit_x, m.limit_y}),
              (std::vector<int32_t>{10, 150, 90, 230, 64, 64, 32, 2, 2, 320, 240}));
    // Halfwords in the hashed order: x0 y0 x1 y1 scale_x scale_y size_y shift
    // size_x limit_x limit_y and the two region words.
    EXPECT_EQ(m.context, fnv({0, 10, 0, 150, 0, 90, 0, 230, 0, 64, 0, 64, 0, 32, 0, 2, 0, 2, 1, 64, 0, 240, 0x12,
                              0x34, 0xAB, 0xCD}));
}

TEST(MinimapView, MinimapOutOfRangeIsZero) {
    struct Case {
        const char* name;
        std::function<void(SnapshotScene&)> spoil;
    };
    // Each case breaks one rule of a minimap that otherwise passes. The empty height sets y1 to
    // 150, equal to y0. A shift of 0xFFFF would be -1 if read as signed, so it catches a test that
    // checks only the upper bound.
    const Case cases[] = {
        {"not shown", [](SnapshotScene& s) { s.u8(rv::minimap_shown, 0); }},
        {"menus", [](SnapshotScene& s) { s.u16(rv::screen_mode, 4); }},
        {"overlay", [](SnapshotScene& s) { s.u8(rv::overlay_flag, 1); }},
        {"modal", [](SnapshotScene& s) { s.u16(rv::modal_flag, 1); }},
        {"build", [](SnapshotScene& s) { s.u8(rv::build_flag, 1); }},
        {"pick blocked", [](SnapshotScene& s) { s.u8(rv::pick_block_flag, 1); }},
        {"map blocked", [](SnapshotScene& s) { s.u8(rv::minimap_block_flag, 1); }},
        {"x1 320", [](SnapshotScene& s) { s.s16(rv::minimap_x1, 320); }},
        {"x0 negative", [](SnapshotScene& s) { s.s16(rv::minimap_x0, -1); }},
        {"empty height", [](SnapshotScene& s) { s.s16(rv::minimap_y1, 150); }},
        {"scale_x 321", [](SnapshotScene& s) { s.u16(rv::minimap_scale_x, 321); }},
        {"scale_y 0", [](SnapshotScene& s) { s.u16(rv::minimap_scale_y, 0); }},
        {"shift 11", [](SnapshotScene& s) { s.u16(rv::minimap_shift, 11); }},
        {"shift 0xFFFF", [](SnapshotScene& s) { s.u16(rv::minimap_shift, 0xFFFF); }},
        {"size_x 513", [](SnapshotScene& s) { s.u16(rv::minimap_size_x, 513); }},
        {"size_y 0", [](SnapshotScene& s) { s.u16(rv::minimap_size_y, 0); }},
        {"limit_x 641", [](SnapshotScene& s) { s.u16(rv::minimap_limit_x, 641); }},
        {"limit_y 481", [](SnapshotScene& s) { s.u16(rv::minimap_limit_y, 481); }},
    };
    SnapshotScene scene;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // minimap() doesn't clear the overlay, modal, build or block flags, so the whole snapshot
        // is zeroed to remove what the previous case set.
        scene.bytes.assign(scene.bytes.size(), 0);
        scene.minimap();
        ASSERT_EQ(read_minimap_view(scene.view(), 0).minimap.valid, 1u);
        c.spoil(scene);
        // Compares the whole record, so a refused minimap must not leave a hash or some
        // coordinates behind next to valid = 0.
        EXPECT_EQ(read_minimap_view(scene.view(), 0).minimap, game::MinimapRegion{});
    }
}

TEST(MinimapView, CursorAndCamera) {
    SnapshotScene scene;
    scene.in_game();
    // The floats differ from their copies by 0.5 and by exactly 1, and both are accepted; a
    // difference of 1.5 is refused in a later test. Halving gives 150.75 and 49.5.
    cursor(scene, 301.5f, 99.0f, 301, 100);
    scene.f32(rv::cursor_divisor, 2.5f);
    camera(scene, 40.0f);  // 6 - (40 + 120) / 80 = 4
    const MinimapView view = read_minimap_view(scene.view(), 0);
    EXPECT_TRUE(view.cursor_valid);
    EXPECT_EQ(view.cursor_x, 150.75f);
    EXPECT_EQ(view.cursor_y, 49.5f);
    EXPECT_EQ(view.cursor_divisor, 2.5f);
    EXPECT_TRUE(view.camera_valid);
    // Halving is done on the signed value as a float: 101 gives 50.5 and -7 gives -3.5. An integer
    // shift would lose the half.
    EXPECT_EQ(view.camera_x, 50.5f);
    EXPECT_EQ(view.camera_y, -3.5f);
    EXPECT_EQ(view.camera_min_x, -500.0f);
    EXPECT_EQ(view.camera_max_x, 1500.0f);
    EXPECT_EQ(view.camera_min_y, -1000.0f);
    EXPECT_EQ(view.camera_max_y, 2000.0f);
    EXPECT_EQ(view.camera_divisor, 4);
    EXPECT_EQ(view.minimap.valid, 0u);  // no minimap shown, the rest still read
}

TEST(MinimapView, CameraZoomToDivisor) {
    struct Case {
        float zoom;
        bool valid;
        int32_t divisor;
    };
    const Case cases[] = {{-120, true, 6}, {0, true, 4}, {280, true, 1}, {281, false, 0}, {-121, false, 0}};
    SnapshotScene scene;
    scene.in_game();
    // The camera is read only after a valid cursor, so the cursor is set once and only the camera
    // changes between cases.
    cursor(scene, 10, 10, 10, 10);
    for (const Case& c : cases) {
        camera(scene, c.zoom);
        const MinimapView view = read_minimap_view(scene.view(), 0);
        EXPECT_EQ(view.camera_valid, c.valid) << c.zoom;
        EXPECT_EQ(view.camera_divisor, c.divisor) << c.zoom;
    }
}

TEST(MinimapView, InconsistentCursorOrCameraStaysZero) {
    struct Case {
        const char* name;
        std::function<void(SnapshotScene&)> spoil;
        bool cursor_valid;
    };
    // 3001 is one past the upper x limit, and a lower y limit of 4000 meets the upper one, leaving
    // no range for the camera at -7. 0x7F800001 is the bit pattern right after infinity, the
    // smallest NaN. Comparisons with NaN are false, so a test written to reject values out of
    // range would let it through.
    const Case cases[] = {
        {"cursor 1.5 from its copy", [](SnapshotScene& s) { cursor(s, 101.5f, 10, 100, 10); }, false},
        {"cursor past 639", [](SnapshotScene& s) { cursor(s, 639.5f, 10, 639, 10); }, false},
        {"cursor not a number", [](SnapshotScene& s) { s.u32(rv::cursor_float_y, 0x7FC00000); }, false},
        {"camera outside its limits", [](SnapshotScene& s) { s.u32(rv::camera_x, 3001); }, true},
        {"camera limits reversed", [](SnapshotScene& s) { s.u32(rv::camera_min_y, 4000); }, true},
        {"camera limit too far", [](SnapshotScene& s) { s.u32(rv::camera_max_x, 32769); }, true},
        {"zoom not a number", [](SnapshotScene& s) { s.u32(rv::camera_zoom, 0x7F800001); }, true},
        {"overlay", [](SnapshotScene& s) { s.u8(rv::overlay_flag, 1); }, true},
    };
    SnapshotScene scene;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.bytes.assign(scene.bytes.size(), 0);
        scene.in_game();
        cursor(scene, 100, 10, 100, 10);
        camera(scene, 0);
        c.spoil(scene);
        const MinimapView view = read_minimap_view(scene.view(), 0);
        EXPECT_EQ(view.cursor_valid, c.cursor_valid);
        EXPECT_FALSE(view.camera_valid);  // an invalid cursor also leaves the camera unread
    }
}

TEST(MinimapView, ShortViewsGiveOnlyWhatTheyHold) {
    // The sizes come in pairs, one byte short and just enough: the cursor needs 0xAFDFC bytes and
    // the camera 0xD13DC. The minimap is refused even when a single byte of the full snapshot is
    // missing. The scene drops writes past the end, so the same setup works for each size.
    for (size_t size : {size_t{0}, size_t{0xAFDFB}, size_t{0xAFDFC}, size_t{0xD13DB}, size_t{0xD13DC},
                        game::snapshot_size - 1}) {
        SCOPED_TRACE(size);
        SnapshotScene scene(size);
        scene.minimap();
        cursor(scene, 100, 10, 100, 10);
        camera(scene, 0);
        const MinimapView view = read_minimap_view(scene.view(), 9);
        // The field number is passed through even for an empty view, so the caller can still tell
        // which field the result belongs to.
        EXPECT_EQ(view.field, 9u);
        EXPECT_EQ(view.minimap.valid, 0u);
        EXPECT_EQ(view.cursor_valid, size > 0xAFDFB);
        EXPECT_EQ(view.camera_valid, size > 0xD13DB);
    }
}

}  // namespace
}  // namespace vorn::desktop
