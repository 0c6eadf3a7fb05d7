/*
 * Builds the windows, images and overlay items the presentation tests use, and turns a readback
 * into colours and boxes. The window and the presentation are shared state: open() replaces both,
 * frame() draws with them, and the presentation goes before its window each time. Images are
 * written red first while readbacks are read blue first; pattern_image() and pixel() hide that
 * difference behind Rgb.
 */
#include "gfx/presentation/tests/support/presentation_fixture.h"

#include <algorithm>

#include "platform/app.h"
#include "testing/virtual_display/virtual_display.h"

namespace vorn::desktop::testing {

// The virtual display has to be chosen before the platform starts. If the assertion fails,
// googletest skips the test body but still runs TearDown().
void PresentationTest::SetUp() {
    vorn::testing::use_virtual_display();
    ASSERT_TRUE(platform::init(platform::init_video)) << platform::last_error();
}

// Tears down in reverse order of creation, since the presentation was initialized with a pointer
// to the window and the window belongs to the platform.
void PresentationTest::TearDown() {
    presentation.reset();
    window.reset();
    platform::shutdown();
}

void PresentationTest::open(int width, int height, const std::string& icon, const std::string& driver) {
    // Assigning the new window below destroys the old one, so the presentation using it has to go
    // first.
    presentation.reset();
    window = platform::Window::create("vorn presentation test", width, height, 0);
    ASSERT_NE(window, nullptr) << platform::last_error();
    presentation = std::make_unique<Presentation>();
    presentation->init(window.get(), driver, VORN_OVERLAY_FONT, icon, false);
}

WindowReadback PresentationTest::frame(bool show_image, const std::vector<OverlayItem>* touch,
                                       const std::vector<OverlayItem>* panel, const OverlayItem* banner,
                                       uint32_t image_width, uint32_t image_height) {
    presentation->draw(show_image, image_width, image_height, touch, panel, banner);
    // Read between drawing and presenting, because SDL does not promise the back buffer's contents
    // after a present.
    WindowReadback readback = presentation->read_window();
    presentation->present();
    return readback;
}

// Blue is at least 32, so no pattern pixel is ever black and none can be mistaken for a bar. Pixel
// (300, 10) gives (44, 10, 96). Colours stay distinct up to 1024 columns and 256 rows, beyond
// which the bytes wrap.
Rgb pattern_color(uint32_t x, uint32_t y) {
    return {static_cast<uint8_t>(x & 255), static_cast<uint8_t>(y), static_cast<uint8_t>(64 * (x >> 8) + 32)};
}

RgbaImage pattern_image(uint32_t width, uint32_t height) {
    auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Rgb color = pattern_color(x, y);
            uint8_t* at = pixels->data() + (static_cast<size_t>(y) * width + x) * 4;
            at[0] = color[0];
            at[1] = color[1];
            at[2] = color[2];
            at[3] = 255;
        }
    }
    return RgbaImage{pixels, width, height};
}

// The readback stores blue first, so the channels are swapped into Rgb order. The coordinates must
// lie inside the readback.
Rgb pixel(const WindowReadback& readback, int x, int y) {
    const uint8_t* at = readback.pixels.data() + (static_cast<size_t>(y) * readback.width + x) * 4;
    return {at[2], at[1], at[0]};
}

Box whole(const WindowReadback& readback) {
    return Box{0, 0, static_cast<int>(readback.width), static_cast<int>(readback.height)};
}

Box ink_box(const WindowReadback& readback, const Box& area) {
    // Starts inside out, so the first ink pixel sets all four sides: one at (5, 7) gives {5, 7, 6,
    // 8}. Without ink, right stays at or below left and the result is the empty box.
    Box box{area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (pixel(readback, x, y) != Rgb{0, 0, 0}) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    return box.right > box.left ? box : Box{};
}

// The position is the centre: x 100 with width 40 covers columns 80 to 119.
OverlayItem quad(double x, double y, double width, double height, std::array<double, 4> color, double rotation) {
    OverlayItem item;
    item.kind = overlay_quad;
    item.visible = true;
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = height;
    item.rotation = rotation;
    item.color = color;
    return item;
}

OverlayItem text(const std::string& words, double x, double y, double size, double wrap_width) {
    OverlayItem item;
    item.kind = overlay_text;
    item.visible = true;
    item.x = x;
    item.y = y;
    item.width = wrap_width;
    // A wrap width of 0 turns wrapping off; otherwise the item's width carries the limit.
    item.wrap = wrap_width > 0;
    item.text_size = size;
    item.color = {1, 1, 1, 1};
    item.text = words;
    return item;
}

}  // namespace vorn::desktop::testing
