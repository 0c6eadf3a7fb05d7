// Presentation tests on the test process's own virtual display: a window of
// a chosen size, a presentation on the software renderer, images to upload
// and helpers that read the window back pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/presentation/presentation.h"
#include "platform/window.h"
#include "testing/build_paths.h"

namespace vorn::desktop::testing {

using Rgb = std::array<uint8_t, 3>;

// Rows and columns of pixels, bounds exclusive; empty when right <= left.
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

class PresentationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh window and presentation (software renderer, no vsync); an empty
    // icon path leaves the presentation without an icon.
    void open(int width, int height, const std::string& icon = vorn::build_paths::launcher_icon(),
              const std::string& driver = "software");
    // Draws with the given layers and reads the window back.
    WindowReadback frame(bool show_image, const std::vector<OverlayItem>* touch,
                         const std::vector<OverlayItem>* panel = nullptr, const OverlayItem* banner = nullptr,
                         uint32_t image_width = 320, uint32_t image_height = 240);
    uint64_t geometry_calls() const { return presentation->renderer->geometry_calls(); }

    std::unique_ptr<platform::Window> window;
    std::unique_ptr<Presentation> presentation;
};

// Every pixel of the image has its own colour: R = x mod 256, G = y,
// B = 64 x (x div 256) + 32.
RgbaImage pattern_image(uint32_t width, uint32_t height);
Rgb pattern_color(uint32_t x, uint32_t y);

Rgb pixel(const WindowReadback& readback, int x, int y);
// The box of the pixels within `area` that are not black; empty when none.
Box ink_box(const WindowReadback& readback, const Box& area);
Box whole(const WindowReadback& readback);

OverlayItem quad(double x, double y, double width, double height, std::array<double, 4> color, double rotation = 0);
OverlayItem text(const std::string& words, double x, double y, double size = 1.0, double wrap_width = 0);

}  // namespace vorn::desktop::testing
