/*
 * Checks how an image is fitted into a window and how window points become image points.
 * fit_viewport yields the centred rectangle that the window_to_image functions work on, so the
 * mapping tests rest on the fit pinned by the first tests. Tables give exact values, while a sweep
 * over window sizes and a run of seeded random points check properties instead. The
 * game_image_rect tests start from a view that passes and change one condition at a time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>

#include "input/game_image_rect.h"
#include "input/image_mapping.h"
#include "input/viewport.h"
#include "support/fuzz_budget.h"

namespace vorn::input {
namespace {

TEST(Viewport, FitsTheImageCentredInWholePixels) {
    struct Case {
        double ww, wh, iw, ih;
        double x, y, width, height;
    };
    // Fractions are cut off: a height of 721 gives a width of 721 * 320 / 240 = 961.33, so 961. A
    // window 1 wide gives a height of 0.75, so 0, and the result still counts as valid.
    for (const Case& c : {Case{960, 720, 320, 240, 0, 0, 960, 720}, Case{1000, 720, 320, 240, 20, 0, 960, 720},
                          Case{1001, 721, 320, 240, 20, 0, 961, 721}, Case{960, 1000, 320, 240, 0, 140, 960, 720},
                          Case{640, 480, 640, 480, 0, 0, 640, 480}, Case{1, 720, 320, 240, 0, 360, 1, 0}}) {
        const Viewport v = fit_viewport(c.ww, c.wh, c.iw, c.ih);
        EXPECT_TRUE(v.valid);
        EXPECT_EQ(v.x, c.x) << c.ww << " x " << c.wh;
        EXPECT_EQ(v.y, c.y) << c.ww << " x " << c.wh;
        EXPECT_EQ(v.width, c.width) << c.ww << " x " << c.wh;
        EXPECT_EQ(v.height, c.height) << c.ww << " x " << c.wh;
        EXPECT_EQ(v.source_width, c.iw);
        EXPECT_EQ(v.source_height, c.ih);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One bad size is enough to make the whole result invalid with zero sizes. NaN has its own row
    // because it compares false with everything, so a plain test for size <= 0 would let it
    // through.
    for (const auto& [ww, wh, iw, ih] : {std::tuple{0.0, 720.0, 320.0, 240.0}, std::tuple{960.0, -1.0, 320.0, 240.0},
                                         std::tuple{960.0, 720.0, 0.0, 240.0}, std::tuple{960.0, 720.0, 320.0, -5.0},
                                         std::tuple{nan, 720.0, 320.0, 240.0}}) {
        const Viewport v = fit_viewport(ww, wh, iw, ih);
        EXPECT_FALSE(v.valid);
        EXPECT_EQ(v.width, 0);
        EXPECT_EQ(v.source_width, 0);
    }
}

// Every window height from 240 to 2160 against widths from narrow to wide:
// the image fills the window between two opposite edges, keeps its aspect
// ratio to within one pixel on the other side, and is centred.
TEST(Viewport, TheLargestRectangleTouchesTwoOppositeEdgesForEveryHeight) {
    for (const auto& [iw, ih] : {std::pair<int64_t, int64_t>{320, 240}, {256, 224}, {640, 240}}) {
        size_t failures = 0;
        for (int64_t wh = 240; wh <= 2160; ++wh) {
            for (int64_t ww = 240; ww <= 3840; ww += 3) {
                const Viewport v = fit_viewport(ww, wh, iw, ih);
                const auto x = static_cast<int64_t>(v.x);
                const auto y = static_cast<int64_t>(v.y);
                const auto width = static_cast<int64_t>(v.width);
                const auto height = static_cast<int64_t>(v.height);
                // Casting to an integer drops a fraction, so comparing with the original double
                // shows whether each value was whole.
                const bool whole = x == v.x && y == v.y && width == v.width && height == v.height;
                const bool edges = (x == 0 && width == ww) || (y == 0 && height == wh);
                // Cutting off the width leaves the product difference above -ih, cutting off the
                // height leaves it below iw. For 961 x 721 from 320 x 240 it is 961 * 240 - 721 *
                // 320 = -80, which is within -240 and 320.
                const int64_t aspect = width * ih - height * iw;  // 0 for the exact ratio
                const bool ratio = -ih < aspect && aspect < iw;
                // Integer division puts an odd spare pixel on the far side: 5 spare pixels give an
                // offset of 2 and leave 3 beyond the image.
                const bool centred = x == (ww - width) / 2 && y == (wh - height) / 2;
                if (!v.valid || !whole || !edges || !ratio || !centred) {
                    ADD_FAILURE_AT(__FILE__, __LINE__) << iw << " x " << ih << " image in a " << ww << " x " << wh
                                                       << " window: " << width << " x " << height << " at " << x
                                                       << ", " << y;
                    // The sweep covers about 2.3 million windows per image size, so a broken fit
                    // would flood the log. The return ends the whole test, including the image
                    // sizes still to come.
                    if (++failures == 5) return;
                }
            }
        }
    }
}

TEST(ImageMapping, WindowPixelsMapToImagePixelCentresWithTheFlip) {
    const Viewport v = fit_viewport(960, 720, 320, 240);
    struct Case {
        double wx, wy;
        double x, y;  // window_to_image
        bool inside;
        double inside_x, inside_y;
    };
    // At 3 window pixels per image pixel, x is (wx + 0.5) / 3 - 0.5, so 958 gives 319. The y axis
    // is flipped, 240 - (wy + 0.5) / 3 - 0.5, so 718 gives 0.
    for (const Case& c : {Case{1, 718, 0, 0, true, 0, 0}, Case{958, 1, 319, 239, true, 319, 239},
                          Case{0, 0, -1.0 / 3, 239 + 1.0 / 3, true, 0, 239 + 1.0 / 3},
                          Case{960, 100, 319 + 2.0 / 3, 206, false, 0, 0}, Case{100, 720, 33, -2.0 / 3, false, 0, 0},
                          Case{-1, 100, -2.0 / 3, 206, false, 0, 0}}) {
        const ImagePoint point = window_to_image(v, c.wx, c.wy);
        EXPECT_TRUE(point.valid);
        EXPECT_NEAR(point.x, c.x, 1e-9) << c.wx << ", " << c.wy;
        EXPECT_NEAR(point.y, c.y, 1e-9) << c.wx << ", " << c.wy;
        // For a point inside the viewport a slightly negative result is raised to 0, as x is for
        // window point 0, 0, while 239 + 1/3 stays because it is still below 240. Window x 960 and
        // y 720 are on the far edges and already count as outside.
        const ImagePoint inside = window_to_image_inside(v, c.wx, c.wy);
        EXPECT_EQ(inside.valid, c.inside) << c.wx << ", " << c.wy;
        EXPECT_NEAR(inside.x, c.inside_x, 1e-9) << c.wx << ", " << c.wy;
        EXPECT_NEAR(inside.y, c.inside_y, 1e-9) << c.wx << ", " << c.wy;
    }
}

TEST(ImageMapping, ClampedMovesThePointOntoTheViewport) {
    const Viewport v = fit_viewport(1000, 720, 320, 240);  // x 20..980
    const ImagePoint left = window_to_image_clamped(v, -500, 360);
    EXPECT_TRUE(left.valid);
    EXPECT_EQ(left.x, 0);
    const ImagePoint right = window_to_image_clamped(v, 5000, 5000);
    EXPECT_TRUE(right.valid);
    // The point is moved to the viewport's edge, 960 pixels from its left side, which gives about
    // 319.67. Stopping at the last whole pixel, 959, would give 319.33 and fail the lower limit.
    EXPECT_LT(right.x, 320);
    EXPECT_GT(right.x, 319.6);
    EXPECT_EQ(right.y, 0);
    const ImagePoint below = window_to_image_clamped(v, 500, -3);
    EXPECT_NEAR(below.y, 239 + 1.0 / 3, 1e-9);
}

TEST(ImageMapping, InvalidAndEmptyViewportsMapNothing) {
    // A viewport can be valid and still have no area, so the mappings must look at its size as
    // well as at the flag.
    const Viewport flat = fit_viewport(1, 720, 320, 240);  // valid, 1 x 0
    ASSERT_TRUE(flat.valid);
    for (const Viewport& v : {Viewport{}, flat}) {
        for (const ImagePoint& point : {window_to_image(v, 0, 360), window_to_image_inside(v, 0, 360),
                                        window_to_image_clamped(v, 0, 360)}) {
            EXPECT_FALSE(point.valid);
            EXPECT_EQ(point.x, 0);
            EXPECT_EQ(point.y, 0);
        }
    }
}

TEST(ImageMapping, InsideResultsStayWithinTheSource) {
    test_support::FuzzBudget budget(0.3);
    while (budget.next_round()) {
        std::mt19937_64 random(budget.seed());
        std::uniform_real_distribution<double> unit(0, 1);
        const double iw = 1 + std::floor(unit(random) * 700);
        const double ih = 1 + std::floor(unit(random) * 500);
        const Viewport v = fit_viewport(1 + std::floor(unit(random) * 3000), 1 + std::floor(unit(random) * 2000), iw, ih);
        // The scale factor runs from -0.1 to 1.1, so some points fall just outside either side.
        // Half of the x values get no extra shift, the others up to half a pixel.
        for (int k = 0; k < 100; ++k) {
            // Mostly points on and near the viewport's edges.
            const double wx = v.x + (unit(random) * 1.2 - 0.1) * v.width + (unit(random) < 0.5 ? 0 : unit(random) - 0.5);
            // Every seventh point is pushed a full height further, to between 0.9 and 2.1 heights,
            // so most of these lie beyond the far edge.
            const double wy = v.y + (unit(random) * 1.2 - 0.1) * v.height + (k % 7 == 0 ? v.height : 0);
            for (const ImagePoint& point : {window_to_image_inside(v, wx, wy), window_to_image_clamped(v, wx, wy)}) {
                if (!point.valid) {
                    continue;
                }
                ASSERT_GE(point.x, 0) << "seed " << budget.seed();
                ASSERT_LT(point.x, iw) << "seed " << budget.seed();
                ASSERT_GE(point.y, 0) << "seed " << budget.seed();
                ASSERT_LT(point.y, ih) << "seed " << budget.seed();
            }
            // The near edges belong to the viewport and the far edges do not, the same rule as in
            // the table above.
            const bool inside = wx >= v.x && wy >= v.y && wx < v.x + v.width && wy < v.y + v.height;
            ASSERT_EQ(window_to_image_inside(v, wx, wy).valid, inside) << "seed " << budget.seed();
            // Clamping makes the point's position irrelevant, so only an empty viewport can
            // refuse. That does occur: a 700 x 5 image in a window 100 wide gets a height of 0.71,
            // cut to 0.
            ASSERT_EQ(window_to_image_clamped(v, wx, wy).valid, v.width > 0 && v.height > 0) << "seed " << budget.seed();
        }
    }
}

// A view that meets every condition, with a cursor report 5 fields old. It is returned by value,
// so a test can alter its copy without touching the others.
GameView game_screen() {
    GameView view;
    view.fields = 100;
    view.running = true;
    view.ui_mode = "game";
    view.cursor_valid = true;
    view.cursor_field = 95;
    view.width = 320;
    view.height = 240;
    return view;
}

TEST(GameImageRect, FractionsOfTheWindowWhileTheGameScreenShows) {
    // The image is 960 wide at x 20 in a window of 1000, so it spans 20 / 1000 = 0.02 to 980 /
    // 1000 = 0.98.
    const GameImageRect rect = game_image_rect(game_screen(), 1000, 720, false);
    EXPECT_TRUE(rect.valid);
    EXPECT_DOUBLE_EQ(rect.x0, 0.02);
    EXPECT_DOUBLE_EQ(rect.y0, 0);
    EXPECT_DOUBLE_EQ(rect.x1, 0.98);
    EXPECT_DOUBLE_EQ(rect.y1, 1);
    GameView twelve = game_screen();
    // An age of 100 - 88 = 12 fields is the oldest accepted; the next test refuses 87, which is
    // 13.
    twelve.cursor_field = 88;
    EXPECT_TRUE(game_image_rect(twelve, 960, 720, false).valid);
}

TEST(GameImageRect, InvalidUnlessEveryConditionHolds) {
    struct Case {
        const char* what;
        void (*change)(GameView&);
        bool covered = false;
        double window_width = 960;
    };
    // Each row breaks exactly one condition, so a row that passes by mistake points at the check
    // that is missing.
    const Case cases[] = {
        {"paused", [](GameView& v) { v.paused = true; }},
        {"not running", [](GameView& v) { v.running = false; }},
        {"menu", [](GameView& v) { v.ui_mode = "menu"; }},
        {"no mode", [](GameView& v) { v.ui_mode.reset(); }},
        {"cursor invalid", [](GameView& v) { v.cursor_valid = false; }},
        {"cursor 13 fields old", [](GameView& v) { v.cursor_field = 87; }},
        {"cursor ahead", [](GameView& v) { v.cursor_field = 101; }},
        {"no cursor field", [](GameView& v) { v.cursor_field.reset(); }},
        {"640 x 480", [](GameView& v) { v.width = 640, v.height = 480; }},
        {"no size", [](GameView& v) { v.width.reset(); }},
        {"covered", [](GameView&) {}, true},
        {"no window", [](GameView&) {}, false, 0},
    };
    for (const Case& c : cases) {
        GameView view = game_screen();
        c.change(view);
        const GameImageRect rect = game_image_rect(view, c.window_width, 720, c.covered);
        EXPECT_FALSE(rect.valid) << c.what;
        EXPECT_EQ(rect.x1, 0) << c.what;
    }
}

}  // namespace
}  // namespace vorn::input
