/*
 * Opens windows on the software renderer and checks what Presentation makes of them: pixels read
 * back, the number of geometry calls, captured log lines and exception messages. A drawing test
 * calls open(), uploads a pattern image if it needs one, then calls frame(), which draws and
 * returns the window's pixels. Overlay items count y up from the bottom while readback rows count
 * down, so in a 720-row window an item at y 100 is looked for at row 620. A 320x240 image fills
 * 960x720 at three window pixels per image pixel, hence the divisions by three.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "gfx/presentation/tests/support/presentation_fixture.h"
#include "platform/log.h"
#include "testing/build_paths.h"

namespace vorn::desktop {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using ::testing::Not;
using Presentations = PresentationTest;

// Gives back the text of the runtime_error the action throws, or a marker when it throws nothing,
// so a missing exception shows as a plain mismatch. An exception of another type passes through to
// googletest, which fails the test.
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no exception)";
}

// The image keeps its 960x720 size in all four windows. Of 40 spare columns 20 go to each side; a
// single spare row or column can't be split, so the table pins the side that gets it.
TEST_F(Presentations, TheImageIsLetterboxedPixelForPixel) {
    const struct {
        int width;
        int height;
        Box image;  // where the 3x image lands; black elsewhere
    } cases[] = {
        {960, 720, {0, 0, 960, 720}},
        {1000, 720, {20, 0, 980, 720}},  // 20 columns of bars on each side
        {960, 721, {0, 1, 960, 721}},    // the spare row at the top
        {961, 720, {0, 0, 960, 720}},    // the spare column at the right
    };
    for (const auto& item : cases) {
        open(item.width, item.height);
        presentation->upload(pattern_image(320, 240));
        const WindowReadback readback = frame(true, nullptr);
        ASSERT_EQ(readback.width, static_cast<uint32_t>(item.width));
        ASSERT_EQ(readback.height, static_cast<uint32_t>(item.height));
        // Four bytes per pixel and no padding between rows, which pixel() relies on for its
        // offsets.
        ASSERT_EQ(readback.pixels.size(), static_cast<size_t>(item.width) * item.height * 4);
        int misses = 0;
        for (int y = 0; y < item.height; ++y) {
            for (int x = 0; x < item.width; ++x) {
                const bool inside = x >= item.image.left && x < item.image.right && y >= item.image.top &&
                                    y < item.image.bottom;
                // Undoes the scale: in the 1000-wide window columns 23 to 25 give (x - 20) / 3 =
                // 1, so all three must show image column 1. The subtraction is made only inside
                // the box, where it can't go negative before the cast.
                const Rgb expected = inside ? pattern_color(static_cast<uint32_t>(x - item.image.left) / 3,
                                                            static_cast<uint32_t>(y - item.image.top) / 3)
                                            : Rgb{0, 0, 0};
                // Every wrong pixel is counted but only the first three are reported, since an
                // image shifted by one pixel would otherwise flood the output.
                if (pixel(readback, x, y) != expected && ++misses <= 3) {
                    ADD_FAILURE() << item.width << "x" << item.height << ": pixel (" << x << ", " << y << ")";
                }
            }
        }
        EXPECT_EQ(misses, 0) << item.width << "x" << item.height;
    }
}

// The count of geometry calls tells whether overlay items were drawn, single pixels tell where. A
// null touch layer must suppress the panel and the banner too, while an empty one lets them
// through.
TEST_F(Presentations, LayerRulesDecideWhatIsDrawn) {
    const OverlayItem red = quad(100, 100, 40, 40, {1, 0, 0, 1});
    OverlayItem banner_text = text("Paused", 480, 360);
    OverlayItem banner_hidden = banner_text;
    banner_hidden.visible = false;
    OverlayItem banner_empty = banner_text;
    banner_empty.text.clear();
    OverlayItem banner_quad = quad(480, 600, 60, 40, {0, 1, 0, 1});
    // The kind decides, not the text: the item must cost one geometry call and leave green at row
    // 720 - 600 = 120.
    banner_quad.text = "drawn as a quad";
    OverlayItem kind_three = red;
    kind_three.kind = 3;
    OverlayItem invisible = red;
    invisible.visible = false;
    OverlayItem icon = quad(300, 300, 64, 64, {1, 1, 1, 1});
    icon.kind = overlay_icon;

    const std::vector<OverlayItem> one_quad = {red};
    const std::vector<OverlayItem> none;
    // None of these may cause a geometry call: a kind that isn't handled, a hidden quad, and an
    // icon item in a presentation opened with an empty icon path.
    const std::vector<OverlayItem> nothing_drawn = {kind_three, invisible, icon};
    // The red quad covers output pixels 80..119 across, 600..639 down.
    const Box red_box{80, 600, 120, 640};
    const struct {
        const char* name;
        bool upload;
        bool show_image;
        const std::vector<OverlayItem>* touch;
        const std::vector<OverlayItem>* panel;
        const OverlayItem* banner;
        uint64_t geometry_calls;
        bool image_shown;
        Box ink_outside_image;  // within the red quad's corner of the window
    } cases[] = {
        {"image hidden", true, false, &one_quad, nullptr, nullptr, 1, false, red_box},
        {"no upload yet", false, true, &one_quad, nullptr, nullptr, 1, false, red_box},
        {"no touch layer: no panel, no banner", true, true, nullptr, &one_quad, &banner_text, 0, true, Box{}},
        {"invisible banner", true, true, &none, nullptr, &banner_hidden, 0, true, Box{}},
        {"banner without text", true, true, &none, nullptr, &banner_empty, 0, true, Box{}},
        {"banner of kind 0 is a quad", true, true, &none, nullptr, &banner_quad, 1, true, Box{}},
        {"unknown kinds, invisible items, icon without icon", true, true, &nothing_drawn, nullptr, nullptr, 0, true,
         Box{}},
        {"panel after the touch layer", true, true, &none, &one_quad, nullptr, 1, true, Box{}},
    };
    for (const auto& item : cases) {
        // A fresh presentation per case keeps an earlier upload from showing in the case without
        // one.
        open(960, 720, "");
        if (item.upload) presentation->upload(pattern_image(320, 240));
        const uint64_t before = geometry_calls();
        const WindowReadback readback = frame(item.show_image, item.touch, item.panel, item.banner);
        EXPECT_EQ(geometry_calls() - before, item.geometry_calls) << item.name;
        // This is image pixel (300, 10), coloured (44, 10, 96), and no item here covers it, so
        // black means the image was not drawn.
        EXPECT_EQ(pixel(readback, 900, 30) != Rgb({0, 0, 0}), item.image_shown) << item.name;
        // A filled-in box marks the cases without an image, where the quad stands on black: (100,
        // 620) is its centre and (200, 620) lies past its right edge at 120.
        if (item.geometry_calls > 0 && item.ink_outside_image.right > 0) {
            EXPECT_EQ(pixel(readback, 100, 620), (Rgb{255, 0, 0})) << item.name;
            EXPECT_EQ(pixel(readback, 200, 620), (Rgb{0, 0, 0})) << item.name;
        }
        if (item.banner == &banner_quad) {
            EXPECT_EQ(pixel(readback, 480, 120), (Rgb{0, 255, 0})) << item.name;
        }
        // The icon's centre is at column 300 and row 720 - 300 = 420, which is image pixel (100,
        // 140).
        if (item.touch == &nothing_drawn) {
            EXPECT_EQ(pixel(readback, 300, 420), pattern_color(100, 140)) << "no icon over the image";
        }
    }
}

// A quarter turn swaps the sides of the 100x50 quad: 25 either way of 480 gives columns 455 to
// 505, and 50 either way of 360 gives rows 310 to 410, ends exclusive.
TEST_F(Presentations, ARotatedQuadTurnsCounterClockwiseAroundItsCentre) {
    open(960, 720, "");
    const std::vector<OverlayItem> layer = {quad(480, 360, 100, 50, {0.2, 0.6, 1.0, 1.0}, 90)};
    const WindowReadback readback = frame(false, &layer);
    const Box box = ink_box(readback, whole(readback));
    EXPECT_EQ(box.left, 455);
    EXPECT_EQ(box.right, 505);
    EXPECT_EQ(box.top, 310);
    EXPECT_EQ(box.bottom, 410);
    const Rgb inside = pixel(readback, 480, 360);
    // The colour's 0.2, 0.6 and 1.0 times 255; the tolerance of 1 leaves room for rounding.
    const Rgb expected{51, 153, 255};
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(inside[channel], expected[channel], 1) << channel;
    }
}

// Two quads and two texts with words make 4. Rotation, alpha, wrapping and line breaks add no
// calls, and the empty text costs none.
TEST_F(Presentations, EachQuadAndEachTextIsOneGeometryCall) {
    open(960, 720, "");
    const std::vector<OverlayItem> layer = {
        quad(100, 100, 50, 50, {1, 0, 0, 1}), quad(200, 100, 50, 50, {0, 1, 0, 0.5}, 30),
        text("A few words\nover two lines and some more", 480, 300, 1.5, 200), text("x", 100, 600),
        text("", 100, 500)};
    const uint64_t before = geometry_calls();
    frame(false, &layer);
    EXPECT_EQ(geometry_calls() - before, 4u);
}

TEST_F(Presentations, AfterAResetTheLastImageTextAndIconComeBack) {
    open(960, 720);
    ASSERT_NE(presentation->icon, nullptr);
    presentation->upload(pattern_image(320, 240));
    OverlayItem icon = quad(200, 200, 128, 128, {1, 1, 1, 1});
    icon.kind = overlay_icon;
    const std::vector<OverlayItem> layer = {quad(700, 500, 80, 60, {0, 0, 1, 0.5}), text("Still here", 480, 100), icon};
    const WindowReadback before = frame(true, &layer);
    // Presentation's own reset, reached through the arrow, not the smart pointer's: the object
    // lives on and must have its texture and icon back without a second upload.
    presentation->reset();
    EXPECT_NE(presentation->texture, nullptr);
    EXPECT_NE(presentation->icon, nullptr);
    const WindowReadback after = frame(true, &layer);
    EXPECT_TRUE(before.pixels == after.pixels);
}

TEST_F(Presentations, FailuresCarryTheirMessages) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "vorn-presentation-errors";
    std::filesystem::create_directories(folder);
    const std::string empty_font = (folder / "empty.ttf").string();
    // Leaves a file of zero bytes, so this path exists and fails as font data, while the other
    // path fails because no file is there.
    std::ofstream(empty_font).close();
    for (const std::string& font : {std::string("/nowhere/DejaVuSansMono-Bold.ttf"), empty_font}) {
        window = platform::Window::create("fonts", 100, 100, 0);
        // Destroyed at the end of each pass, before the next pass replaces the window it was
        // given.
        Presentation broken;
        EXPECT_EQ(message_of([&] { broken.init(window.get(), "software", font, "", false); }),
                  "Overlay font unavailable: " + font);
    }

    open(100, 100, "");
    auto no_pixels = std::make_shared<std::vector<uint8_t>>();
    // A 0x0 image is not short of pixels, so the error expected is the texture's.
    EXPECT_THAT(message_of([&] { presentation->upload(RgbaImage{no_pixels, 0, 0}); }),
                ::testing::StartsWith("Presentation texture: "));
    // 2x2 needs 16 bytes and the vector holds none, so the size check must answer first.
    EXPECT_EQ(message_of([&] { presentation->upload(RgbaImage{no_pixels, 2, 2}); }),
              "Presentation upload: the image holds fewer pixels than its size");
    std::filesystem::remove_all(folder);
}

// The driver argument is a comma-separated list of preferences: an unknown name is passed over
// with a warning, and upper case is accepted without one.
TEST_F(Presentations, TheLogTellsTheRendererVsyncAndAnUnavailableDriver) {
    const struct {
        const char* drivers;
        bool warns;
    } cases[] = {{"bogus,software", true}, {"SOFTWARE", false}, {"software", false}};
    for (const auto& item : cases) {
        ::testing::internal::CaptureStdout();
        // The lines are logged while the presentation initializes, so the capture has to be
        // running before open().
        open(100, 100, "", item.drivers);
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_THAT(log, HasSubstr("INFO:VORN: VORN presentation initialized through SDL renderer software\n"));
        EXPECT_THAT(log, HasSubstr("INFO:VORN: VORN presentation VSync 0\n"));
        if (item.warns) {
            EXPECT_THAT(log, HasSubstr("WARNING:VORN: VORN requested renderer bogus unavailable; using software\n"));
        } else {
            EXPECT_THAT(log, Not(HasSubstr("unavailable")));
        }
    }
}

TEST_F(Presentations, AMissingOrBrokenIconIsOnlyADebugNote) {
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "vorn-presentation-icons";
    std::filesystem::create_directories(folder);
    const std::string broken = (folder / "broken.png").string();
    {
        // Half of a real PNG starts like a valid file and then breaks off. The scope closes the
        // input, and the temporary output stream closes at the end of its statement, so the file
        // is complete on disk before open() reads it.
        std::ifstream in(vorn::build_paths::launcher_icon(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::ofstream(broken, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    // The message looked for is logged at debug level, so the level is set before open().
    log::set_level(log::Level::debug);
    OverlayItem icon = quad(480, 360, 200, 200, {1, 1, 1, 1});
    icon.kind = overlay_icon;
    const std::vector<OverlayItem> layer = {icon};
    for (const std::string& path : {(folder / "missing.png").string(), broken}) {
        ::testing::internal::CaptureStdout();
        open(960, 720, path);
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_THAT(log, HasSubstr("DEBUG:VORN: Start screen icon " + path + ": ")) << log;
        EXPECT_EQ(presentation->icon, nullptr);
        const WindowReadback readback = frame(false, &layer);
        // With the image hidden the icon is the only thing that could leave ink, so a width of 0
        // means nothing was drawn.
        EXPECT_EQ(ink_box(readback, whole(readback)).width(), 0) << path;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vorn::desktop
