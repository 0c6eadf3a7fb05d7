/*
 * Draws with the software renderer and compares the pixels read back, and separately loads PNG
 * files from a scratch folder. A drawing test makes a window on the virtual display, gets a
 * renderer cleared to black, draws, and reads the target into a Readback whose rows follow each
 * other without gaps. The window has to outlive the renderer made for it, so it is declared first.
 * The PNG tests need no window and use a fixture of their own.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/surface.h"
#include "platform/tests/support/window_fixture.h"
#include "testing/golden_images/golden_image.h"

namespace vorn::platform {
namespace {

using ::testing::HasSubstr;
using Renderers = testing::WindowTest;
using Rgb = std::array<uint8_t, 3>;

// The two triangles of a quad given corner by corner.
const std::vector<int> quad_indices = {0, 1, 2, 0, 2, 3};

// The colour of one read-back pixel (stored B, G, R, A).
Rgb pixel_at(const Readback& readback, int x, int y) {
    // Four bytes per pixel, row after row: in a 64 wide image pixel (2, 1) starts at (64 + 2) * 4
    // = 264, with its red at 266. Widening before the multiplication keeps large images from
    // overflowing int.
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(readback.width) + static_cast<size_t>(x)) * 4;
    return {readback.pixels[at + 2], readback.pixels[at + 1], readback.pixels[at]};
}

// Checks every pixel against `expected(x, y)`; reports the first few misses.
template <typename Expected>
void expect_pixels(const Readback& readback, Expected expected) {
    int misses = 0;
    for (int y = 0; y < readback.height; ++y) {
        for (int x = 0; x < readback.width; ++x) {
            const Rgb want = expected(x, y);
            const Rgb got = pixel_at(readback, x, y);
            // The count goes up on each mismatch but only the first five are printed, so a wholly
            // wrong image gives a short report. The check after the loops still shows the total.
            if (got != want && ++misses <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(got[0]) << "," << int(got[1]) << ","
                              << int(got[2]) << " instead of " << int(want[0]) << "," << int(want[1]) << ","
                              << int(want[2]);
            }
        }
    }
    EXPECT_EQ(misses, 0);
}

// A software renderer for the window, its target cleared to opaque black.
std::unique_ptr<Renderer> black_renderer(Window& window) {
    std::unique_ptr<Renderer> renderer = Renderer::create(window, "software", false);
    // The colour has to be set before the clear, which fills the target with the current draw
    // colour.
    if (!renderer || !renderer->set_draw_color(0, 0, 0, 255) || !renderer->clear()) {
        // The failure is recorded here, but only the caller can end its test, so callers assert
        // that the result is not null.
        ADD_FAILURE() << last_error();
        return nullptr;
    }
    return renderer;
}

TEST_F(Renderers, TheFirstWorkingDriverOfTheListIsUsed) {
    // An unknown driver is passed over, upper case is accepted, and an empty list still ends with
    // the software driver.
    const struct {
        const char* drivers;
        const char* name;
    } cases[] = {{"bogus,software", "software"}, {"SOFTWARE", "software"}, {"", "software"}};
    const auto window = make_window(64, 32);
    for (const auto& item : cases) {
        // Each renderer is destroyed at the end of its round, so the window has one at a time.
        const auto renderer = Renderer::create(*window, item.drivers, false);
        ASSERT_NE(renderer, nullptr) << item.drivers << ": " << last_error();
        EXPECT_EQ(renderer->name(), item.name) << item.drivers;
        EXPECT_FALSE(renderer->vsync()) << item.drivers;
        int width = 0;
        int height = 0;
        EXPECT_TRUE(renderer->output_size(width, height));
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 32);
    }
    // Each unknown name adds its own reason, joined by "; ". The empty entry between the commas
    // adds none.
    EXPECT_EQ(Renderer::create(*window, "bogus,,nothing", false), nullptr);
    EXPECT_EQ(last_error(), "no render driver bogus; no render driver nothing");
}

TEST_F(Renderers, ATextureDrawnWithNearestScalingReadsBackExactly) {
    const auto window = make_window(64, 32);
    // 4 x 2 texels, bytes R, G, B, A; an opaque texture also takes RGBA bytes,
    // whatever format it keeps them in.
    const std::vector<uint8_t> texels = {
        255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255,
        10,  20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255,
    };
    for (const TextureAccess access : {TextureAccess::streaming, TextureAccess::opaque_streaming}) {
        SCOPED_TRACE(static_cast<int>(access));
        const auto renderer = black_renderer(*window);
        ASSERT_NE(renderer, nullptr);
        const auto texture = renderer->create_texture(4, 2, access);
        ASSERT_NE(texture, nullptr) << last_error();
        // 16 is the length of a row in bytes: 4 texels of 4 bytes.
        ASSERT_TRUE(texture->update(texels.data(), 16)) << last_error();
        // Nearest scaling turns each texel into a solid block without mixed edges, and no blending
        // means its colour replaces the black. Exact comparison depends on both.
        ASSERT_TRUE(texture->set_scale_mode(ScaleMode::nearest));
        ASSERT_TRUE(texture->set_blend_mode(BlendMode::none));
        // 4 x 2 texels on 16 x 8 pixels make blocks of 4 x 4.
        ASSERT_TRUE(renderer->render_texture(*texture, FRect{8, 4, 16, 8}));
        const auto readback = renderer->read_pixels();
        ASSERT_TRUE(readback.has_value()) << last_error();
        expect_pixels(*readback, [&](int x, int y) -> Rgb {
            if (x < 8 || x >= 24 || y < 4 || y >= 12) return {0, 0, 0};
            // Goes from the pixel back to its texel. Pixel (13, 9) lies in column 5 / 4 = 1 and
            // row 5 / 4 = 1, so its bytes start at (1 * 4 + 1) * 4 = 20 and are 40, 50, 60.
            const size_t at = (static_cast<size_t>((y - 4) / 4) * 4 + static_cast<size_t>((x - 8) / 4)) * 4;
            return {texels[at], texels[at + 1], texels[at + 2]};
        });
    }
}

TEST_F(Renderers, AnUntexturedQuadCoversItsRectangleInItsEightBitColour) {
    const auto window = make_window(48, 24);
    const auto renderer = black_renderer(*window);
    ASSERT_NE(renderer, nullptr);
    const FColor colour{1.0f, 0.5f, 0.25f, 1.0f};  // 255, round(127.5), round(63.75)
    const std::vector<Vertex> quad = {
        {{10, 5}, colour, {}}, {{30, 5}, colour, {}}, {{30, 15}, colour, {}}, {{10, 15}, colour, {}}};
    // The clear has already run, so this also shows that it does not count as a geometry call.
    EXPECT_EQ(renderer->geometry_calls(), 0u);
    // Without a texture the colour comes from the vertices alone; as all four agree, the quad is
    // uniform.
    ASSERT_TRUE(renderer->render_geometry(nullptr, quad, quad_indices)) << last_error();
    EXPECT_EQ(renderer->geometry_calls(), 1u);
    const auto readback = renderer->read_pixels();
    ASSERT_TRUE(readback.has_value()) << last_error();
    expect_pixels(*readback, [](int x, int y) -> Rgb {
        // The left and top edges are inside, the right and bottom ones outside: 20 x 10 pixels.
        // Two quads sharing an edge therefore would not both draw it.
        return x >= 10 && x < 30 && y >= 5 && y < 15 ? Rgb{255, 128, 64} : Rgb{0, 0, 0};
    });
}

TEST_F(Renderers, ReadBackRowsHaveNoPadding) {
    // A row is 961 * 4 = 3844 bytes, which is not a multiple of 8 or 16, so a renderer that aligns
    // its rows would have to pad them.
    const auto window = make_window(961, 720);
    const auto renderer = black_renderer(*window);
    ASSERT_NE(renderer, nullptr);
    const FColor white{1, 1, 1, 1};
    // The last column white.
    const std::vector<Vertex> column = {
        {{960, 0}, white, {}}, {{961, 0}, white, {}}, {{961, 720}, white, {}}, {{960, 720}, white, {}}};
    ASSERT_TRUE(renderer->render_geometry(nullptr, column, quad_indices));
    const auto readback = renderer->read_pixels();
    ASSERT_TRUE(readback.has_value()) << last_error();
    EXPECT_EQ(readback->width, 961);
    EXPECT_EQ(readback->height, 720);
    EXPECT_EQ(readback->pixels.size(), 961u * 720u * 4u);
    // Padding left in the data would move each row further than the one before. Row 0 would still
    // look right, so rows further down are checked too, on both sides of the white edge.
    for (const int y : {0, 1, 359, 719}) {
        EXPECT_EQ(pixel_at(*readback, 960, y), (Rgb{255, 255, 255})) << y;
        EXPECT_EQ(pixel_at(*readback, 959, y), (Rgb{0, 0, 0})) << y;
        EXPECT_EQ(pixel_at(*readback, 0, y), (Rgb{0, 0, 0})) << y;
    }
}

// Gives each PNG test a folder that is removed afterwards. The process id in its name keeps test
// programs running at the same time out of each other's files.
class PngFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::path(::testing::TempDir()) / ("vorn-png-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

// Six RGBA pixels, several of them partly or fully transparent. A loader that multiplied colour by
// alpha would turn 0, 255, 0, 128 into 0, 128, 0 and be noticed.
const std::vector<uint8_t> small_image = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
                                          9,   8, 7, 6,   5, 4,   3, 2,   1, 0, 0, 255};

TEST_F(PngFiles, APngLoadsAsItsRgbaPixels) {
    const std::string path = (folder / "icon.png").string();
    vorn::testing::golden::write_png(path, {3, 2, small_image});
    const auto surface = load_png(path);
    ASSERT_TRUE(surface.has_value()) << last_error();
    EXPECT_EQ(surface->width, 3);
    EXPECT_EQ(surface->height, 2);
    EXPECT_EQ(surface->pixels, small_image);
}

TEST_F(PngFiles, BrokenOrMissingFilesFailNamingTheFile) {
    const std::string good = (folder / "good.png").string();
    vorn::testing::golden::write_png(good, {3, 2, small_image});
    std::ifstream in(good, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string truncated = (folder / "truncated.png").string();
    // The first half still begins like a PNG, so it fails further into decoding than the text
    // file, which is wrong from its first byte.
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    const std::string text = (folder / "text.png").string();
    std::ofstream(text) << "not an image at all";
    const std::string missing = (folder / "missing.png").string();
    for (const std::string& path : {truncated, text, missing}) {
        EXPECT_FALSE(load_png(path).has_value()) << path;
        // The path must appear in the message, so that the failing file can be told from the error
        // alone.
        EXPECT_THAT(last_error(), HasSubstr(path));
    }
}

TEST_F(Renderers, ATextureFromASurfaceShowsItsPixels) {
    // One column wider than the surface, so pixel (2, 0) can show that nothing is drawn beyond the
    // texture.
    const auto window = make_window(3, 2);
    const auto renderer = black_renderer(*window);
    ASSERT_NE(renderer, nullptr);
    Surface surface{2, 1, {200, 100, 50, 255, 5, 6, 7, 255}};
    const auto texture = renderer->create_texture_from_surface(surface);
    ASSERT_NE(texture, nullptr) << last_error();
    EXPECT_EQ(texture->width(), 2);
    ASSERT_TRUE(texture->set_blend_mode(BlendMode::none));
    // The target has the surface's own size, giving one texel per pixel, so no scale mode needs to
    // be set.
    ASSERT_TRUE(renderer->render_texture(*texture, FRect{0, 0, 2, 1}));
    const auto readback = renderer->read_pixels();
    ASSERT_TRUE(readback.has_value());
    EXPECT_EQ(pixel_at(*readback, 0, 0), (Rgb{200, 100, 50}));
    EXPECT_EQ(pixel_at(*readback, 1, 0), (Rgb{5, 6, 7}));
    EXPECT_EQ(pixel_at(*readback, 2, 0), (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace vorn::platform
