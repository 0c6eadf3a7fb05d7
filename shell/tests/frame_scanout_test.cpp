// Which framebuffer the VI registers show, and the region of it they display.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/frame_scanout.h"

namespace vorn::shell {
namespace {

// Checks the calculations between the VI registers and the displayed picture, with no session or
// window involved. The tables start from one register set that shows a 320 x 240 image, alter it
// for each case and compare the result. First comes whether a render target is the one on display,
// then how many columns and rows of it the scale registers select, and last how that region is
// stretched back to the full image size.
constexpr uint32_t framebuffer = 0x100000;
constexpr uint32_t scanout_row_bytes = 320 * 2;

guestos::ViRegisters showing(uint32_t origin) {
    guestos::ViRegisters regs{};
    regs.control = 0x3002;  // 16-bit pixels
    regs.origin = origin;
    regs.width = 320;
    // Start in the high half, end in the low half: 0x2EC - 0x6C = 748 - 108 = 640 positions
    // across. The scale of 0x200 below, where 0x400 is one, halves that to 320 columns.
    regs.h_start = (0x6C << 16) | 0x2EC;
    regs.v_start = (0x25 << 16) | 0x1FF;
    regs.x_scale = 0x200;
    regs.y_scale = 0x400;
    return regs;
}

TEST(ViShows, OriginPixelModeWidthAndExtentDecide) {
    const gfx::ColorTarget target{framebuffer, 320, 0, 2};
    struct Case {
        std::string name;
        // A plain function pointer is enough because the lambdas capture nothing; each may alter
        // the registers, the target or the row count.
        void (*change)(guestos::ViRegisters&, gfx::ColorTarget&, uint32_t&);
        bool shown;
    };
    // Limits are tested from both sides. An image of 240 rows has 0x25800 bytes, so at 0x7DA800 it
    // ends exactly at 8 MiB and is shown, while one row further on it isn't. Likewise an origin
    // 1280 bytes in is accepted and one 1920 bytes in is not.
    const std::vector<Case> cases = {
        {"origin at the first row", [](auto&, auto&, auto&) {}, true},
        {"origin two rows in", [](auto& r, auto&, auto&) { r.origin += 2 * scanout_row_bytes; }, true},
        {"origin three rows in", [](auto& r, auto&, auto&) { r.origin += 3 * scanout_row_bytes; }, false},
        {"origin not on a row", [](auto& r, auto&, auto&) { r.origin += scanout_row_bytes + 2; }, false},
        {"origin before the image", [](auto& r, auto&, auto&) { r.origin -= scanout_row_bytes; }, false},
        {"origin in segment form", [](auto& r, auto&, auto&) { r.origin |= 0xA0000000; }, true},
        {"control 0", [](auto& r, auto&, auto&) { r.control = 0; }, false},
        {"32-bit mode over a 16-bit image", [](auto& r, auto&, auto&) { r.control |= 3; }, false},
        {"another width", [](auto& r, auto&, auto&) { r.width = 640; }, false},
        {"horizontal span empty", [](auto& r, auto&, auto&) { r.h_start = (0x2EC << 16) | 0x6C; }, false},
        {"vertical span empty", [](auto& r, auto&, auto&) { r.v_start = (0x25 << 16) | 0x25; }, false},
        {"colour-indexed image", [](auto&, auto& t, auto&) { t.format = 2; }, false},
        {"no rows", [](auto&, auto&, auto& rows) { rows = 0; }, false},
        {"1025 rows", [](auto&, auto&, auto& rows) { rows = 1025; }, false},
        {"image ends at 8 MiB",
         [](auto& r, auto& t, auto&) { t.address = r.origin = 0x800000 - 240 * scanout_row_bytes; }, true},
        {"image beyond 8 MiB",
         [](auto& r, auto& t, auto&) { t.address = r.origin = 0x800000 - 240 * scanout_row_bytes + scanout_row_bytes; }, false},
    };
    for (const Case& c : cases) {
        // Registers, target and row count are rebuilt for every case, so a change can't leak into
        // the next one.
        guestos::ViRegisters regs = showing(framebuffer);
        gfx::ColorTarget changed = target;
        uint32_t rows = 240;
        c.change(regs, changed, rows);
        EXPECT_EQ(vi_shows(regs, changed, rows), c.shown) << c.name;
    }
}

TEST(ViWindowCrop, ScaleRegistersPickTheDisplayedRegion) {
    struct Case {
        uint32_t x_scale, y_scale, columns, rows;
    };
    // Columns are 640 * x_scale >> 10, so 0x100 gives 160. Rows are (240 * y_scale + 512) >> 10,
    // so 0x200 gives 123392 >> 10 = 120. Both are then kept between one and the image's size, with
    // a scale of zero meaning no crop.
    const std::vector<Case> cases = {
        {0x200, 0x400, 320, 240},  // 320 columns: no resampling
        {0x400, 0x400, 320, 240},  // 640 capped at the framebuffer's width
        {0, 0x400, 320, 240},      // no scale: the full width
        {0x200, 0, 320, 240},      // no scale: all rows
        {0x1200, 0x1400, 320, 240},  // only the low 12 bits count
        {0x100, 0x200, 160, 120},
        {0x200, 0x001, 320, 1},  // (240 + 512) >> 10 is 0: one row
    };
    for (const Case& c : cases) {
        guestos::ViRegisters regs = showing(framebuffer);
        regs.x_scale = c.x_scale;
        regs.y_scale = c.y_scale;
        const ViWindow window = vi_window(regs, 320, 240);
        EXPECT_EQ(window.columns, c.columns) << std::hex << c.x_scale;
        EXPECT_EQ(window.rows, c.rows) << std::hex << c.y_scale;
    }
}

TEST(ViWindowCrop, AShownRegionIsStretchedOverTheWholeImage) {
    constexpr uint32_t width = 320, rows = 240;
    std::vector<uint8_t> rgba(width * rows * 4);
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(y * width + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            // A column number can exceed one byte: 319 is stored as 0x3F and 1. With the row in
            // the third byte, every pixel is unique, so a sample taken from the wrong place is
            // noticed.
            p[1] = static_cast<uint8_t>(x >> 8);
            p[2] = static_cast<uint8_t>(y);
            p[3] = 255;
        }
    }
    // A window as large as the image has to give the pixels back unchanged.
    EXPECT_EQ(crop_to_vi_window(rgba, width, rows, {width, rows}), rgba);

    const std::vector<uint8_t> stretched = crop_to_vi_window(rgba, width, rows, {200, 150});
    // The output keeps the full image size whatever the window; the loops below index it on that
    // basis.
    ASSERT_EQ(stretched.size(), rgba.size());
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Whole division picks the nearest source pixel at or before the exact position,
            // without blending: column 1 gives 200 / 320 = 0, and column 319 gives 63800 / 320 =
            // 199, the last one in the window.
            const uint32_t from_x = x * 200 / width, from_y = y * 150 / rows;
            const uint8_t* got = &stretched[(y * width + x) * 4];
            const uint8_t* want = &rgba[(from_y * width + from_x) * 4];
            ASSERT_TRUE(std::equal(got, got + 4, want)) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace vorn::shell
