// The touch HUD and the pause banner drawn by the real presentation in a
// window on a virtual display, over a black game image, and read back pixel
// by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/presentation/presentation.h"
#include "platform/app.h"
#include "platform/window.h"
#include "shell/command_buttons.h"
#include "shell/pause_overlay.h"
#include "shell/tests/support/touch_rig.h"
#include "testing/virtual_display/virtual_display.h"

namespace vorn::shell {
namespace {

using Rgb = std::array<int, 3>;

constexpr uint32_t image_width = 320;
constexpr uint32_t image_height = 240;

class HudOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        vorn::testing::use_virtual_display();
        ASSERT_TRUE(platform::init(platform::init_video)) << platform::last_error();
        window = platform::Window::create("vorn touch HUD test", 960, 720, 0);
        ASSERT_NE(window, nullptr) << platform::last_error();
        presentation = std::make_unique<desktop::Presentation>();
        presentation->init(window.get(), "software", VORN_OVERLAY_FONT, "", false);
        const auto black = std::make_shared<std::vector<uint8_t>>(image_width * image_height * 4, 0);
        for (size_t i = 3; i < black->size(); i += 4) (*black)[i] = 255;
        presentation->upload(desktop::RgbaImage{black, image_width, image_height});
    }

    void TearDown() override {
        presentation.reset();
        window.reset();
        platform::shutdown();
    }

    // Starts the touch controller over a game that has shown frames, in the
    // window's output size.
    void start(testing::TouchRig& rig, PauseOverlay& overlay) {
        const auto [width, height] = presentation->output_size();
        rig.native.output = {width, height};
        rig.native.view = testing::running_view(100);
        rig.touch.start();
        update(rig, overlay);
    }

    void update(testing::TouchRig& rig, PauseOverlay& overlay) {
        rig.touch.update(0.016);
        overlay.update();
    }

    // One frame of the main loop's drawing, read back.
    desktop::WindowReadback draw(const testing::TouchRig& rig, const PauseOverlay& overlay) {
        presentation->draw(true, image_width, image_height, &rig.touch.items, nullptr, &overlay.banner);
        desktop::WindowReadback readback = presentation->read_window();
        presentation->present();
        return readback;
    }

    std::unique_ptr<platform::Window> window;
    std::unique_ptr<desktop::Presentation> presentation;
};

// The pixel at a point of the reference space (y up) in a 960 x 720 window.
Rgb pixel(const desktop::WindowReadback& readback, int x, int y_up) {
    const int y = static_cast<int>(readback.height) - 1 - y_up;
    const uint8_t* at = readback.pixels.data() + (static_cast<size_t>(y) * readback.width + x) * 4;
    return {at[2], at[1], at[0]};
}

// A colour with its alpha, drawn over black.
Rgb over_black(const std::array<double, 4>& color) {
    return {static_cast<int>(std::lround(color[0] * color[3] * 255)),
            static_cast<int>(std::lround(color[1] * color[3] * 255)),
            static_cast<int>(std::lround(color[2] * color[3] * 255))};
}

void expect_near(const Rgb& actual, const Rgb& expected) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 2) << "channel " << i;
}

// Nearly white pixels in a box whose lower left corner is (x, y).
int white_pixels(const desktop::WindowReadback& readback, int x, int y, int width, int height) {
    int count = 0;
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            const Rgb p = pixel(readback, column, row);
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++count;
        }
    }
    return count;
}

// In the middle of the screen, where the banner's line lies and no control
// does.
int banner_pixels(const desktop::WindowReadback& readback) { return white_pixels(readback, 300, 330, 360, 60); }

TEST_F(HudOnScreen, ThePadsControlsAndThePauseBannerAreDrawnAndTheBannerGoesOnResume) {
    testing::TouchRig rig("vorn.touch_pad=1");
    PauseOverlay overlay(&rig.model, &rig.native);
    start(rig, overlay);
    rig.native.view.paused = true;
    rig.model.paused = true;
    update(rig, overlay);
    const desktop::WindowReadback paused = draw(rig, overlay);
    ASSERT_EQ(paused.width, 960u);
    ASSERT_EQ(paused.height, 720u);

    // The "a" button: 61.2 units square around (864, 158.4); its label sits
    // in the middle, so the corners show the fill.
    const Rgb a_fill = over_black({0.12, 0.25, 0.4, 0.45});
    for (const auto& [x, y] : {std::array<int, 2>{838, 135}, {890, 135}, {838, 182}, {890, 182}}) {
        SCOPED_TRACE(::testing::Message() << x << ", " << y);
        expect_near(pixel(paused, x, y), a_fill);
    }
    expect_near(pixel(paused, 830, 158), {0, 0, 0});  // just left of it
    EXPECT_GT(banner_pixels(paused), 100);

    rig.native.view.paused = false;
    rig.model.paused = false;
    update(rig, overlay);
    const desktop::WindowReadback resumed = draw(rig, overlay);
    EXPECT_EQ(banner_pixels(resumed), 0);
    expect_near(pixel(resumed, 838, 135), a_fill);
}

TEST_F(HudOnScreen, TheCommandsKeyShowsThePanelsSixButtons) {
    testing::TouchRig rig;
    PauseOverlay overlay(&rig.model, &rig.native);
    start(rig, overlay);
    const Rgb fill = over_black({0.06, 0.12, 0.17, 0.94});
    // Inside each button, clear of its centred label, and in the gap after
    // the first column.
    const auto corner_of = [](size_t i) {
        const input::Point centre = command_button_centre(i);
        return std::array<int, 2>{static_cast<int>(centre.x) - 55, static_cast<int>(centre.y) - 19};
    };
    const desktop::WindowReadback closed = draw(rig, overlay);
    for (size_t i = 0; i < command_buttons.size(); ++i) {
        const auto [x, y] = corner_of(i);
        expect_near(pixel(closed, x, y), {0, 0, 0});
    }

    ActionEvent commands;
    commands.action = "pointer_commands";
    commands.pressed = true;
    ASSERT_TRUE(rig.touch.handle_action(commands));
    update(rig, overlay);
    const desktop::WindowReadback open = draw(rig, overlay);
    for (size_t i = 0; i < command_buttons.size(); ++i) {
        SCOPED_TRACE(command_buttons[i].label);
        const auto [x, y] = corner_of(i);
        expect_near(pixel(open, x, y), fill);
        const input::Point centre = command_button_centre(i);
        EXPECT_GT(white_pixels(open, static_cast<int>(centre.x) - 40, static_cast<int>(centre.y) - 8, 80, 16), 5)
            << "its label";
    }
    expect_near(pixel(open, 417, 386), {0, 0, 0});
}

}  // namespace
}  // namespace vorn::shell
