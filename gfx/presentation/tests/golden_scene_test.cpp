/*
 * Renders one full scene at 640 x 480, with a video image, all three overlay kinds and all three
 * layers, and compares it with a stored picture. The scene goes through the same upload and draw
 * steps as a normal frame, and the pixels read back are reordered to RGBA before the comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/presentation/tests/support/presentation_fixture.h"
#include "platform/surface.h"
#include "testing/build_paths.h"
#include "testing/golden_images/golden_image.h"

namespace vorn::desktop {
namespace {

using namespace testing;
using GoldenScene = PresentationTest;

// The reviewed picture; VORN_UPDATE_GOLDENS=1 writes it anew from this run.
const std::string golden_path = std::string(vorn::build_paths::test_source_dir()) + "/golden/overlay_scene.png";

// Red rises from 0 at x 0 to 255 at x 319 and green from 0 at y 0 to 255 at y 239, so a mirrored,
// flipped or shifted image changes the picture.
RgbaImage gradient_image() {
    auto pixels = std::make_shared<std::vector<uint8_t>>(320 * 240 * 4);
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 320; ++x) {
            uint8_t* at = pixels->data() + (y * 320 + x) * 4;
            at[0] = static_cast<uint8_t>(x * 255 / 319);
            at[1] = static_cast<uint8_t>(y * 255 / 239);
            at[2] = 128;
            at[3] = 255;
        }
    }
    return RgbaImage{pixels, 320, 240};
}

// Swaps the first and third byte of each pixel, from B, G, R, A to R, G, B, A; green and alpha
// stay in place.
std::vector<uint8_t> as_rgba(const WindowReadback& readback) {
    std::vector<uint8_t> rgba(readback.pixels.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = readback.pixels[i + 2];
        rgba[i + 1] = readback.pixels[i + 1];
        rgba[i + 2] = readback.pixels[i];
        rgba[i + 3] = readback.pixels[i + 3];
    }
    return rgba;
}

// Both scales are 2/3 here, so the notice's wrap width of 360 becomes 240 pixels. The translucent
// quads overlap, which makes the result depend on the drawing order as well as on blending.
TEST_F(GoldenScene, ImageHudTextIconAndBannerMatchTheReviewedPicture) {
    open(640, 480);
    presentation->upload(gradient_image());
    OverlayItem icon = quad(480, 430, 96, 96, {1, 1, 1, 1});
    icon.kind = overlay_icon;
    OverlayItem notice = text("Layout saved to touch-layout-v2.json in the storage folder", 480, 640, 1.0, 360);
    notice.color = {1, 0.9, 0.5, 1};
    const std::vector<OverlayItem> hud = {
        quad(120, 150, 160, 160, {0.1, 0.1, 0.1, 0.45}),
        quad(135, 165, 70, 70, {0.9, 0.9, 0.9, 0.6}),
        quad(840, 170, 90, 90, {0.2, 0.4, 1.0, 0.7}, 45),
        quad(740, 110, 80, 80, {0.2, 0.8, 0.3, 0.7}),
        text("A", 840, 170, 1.5),
        text("B", 740, 110, 1.5),
        notice,
        icon,
    };
    const std::vector<OverlayItem> panel = {quad(480, 300, 300, 60, {0, 0, 0, 0.6}), text("Select ROM", 480, 300, 1.6)};
    const OverlayItem banner = text("Paused\nPress P to resume", 480, 520, 2.0, 840);
    const WindowReadback readback = frame(true, &hud, &panel, &banner);
    const vorn::testing::golden::Image image{640, 480, as_rgba(readback)};
    EXPECT_EQ(vorn::testing::golden::compare_with_golden(golden_path, image, ::testing::TempDir()), "");
}

}  // namespace
}  // namespace vorn::desktop
