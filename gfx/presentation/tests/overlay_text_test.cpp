/*
 * Checks where overlay text lands by rendering it and measuring the ink in the pixels read back.
 * The helpers recompute the expected glyph boxes from the loaded font's own metrics, so the tests
 * hold no fixed glyph sizes. Most scenes use a 960 x 720 window, where reference units equal
 * output pixels, and a 1920 x 720 one shows what stretches and what does not. Byte handling is
 * tested by comparing whole frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/presentation/tests/support/presentation_fixture.h"

namespace vorn::desktop {
namespace {

using namespace testing;
using OverlayText = PresentationTest;

// Where one glyph's quad lands: the pen at `pen`, on `baseline`, at scale k.
struct GlyphBox {
    // Output pixels with y down, so top is the smaller number.
    float left, top, right, bottom;
};

// Scales the 40-pixel atlas measures by k. The character must be printable ASCII, as it indexes
// the table directly: 'A' is 65 and uses entry 33.
GlyphBox glyph_box(const OverlayFont& font, char character, float pen, float baseline, float k) {
    const OverlayGlyph& g = font.glyphs[static_cast<size_t>(character - 32)];
    const float left = pen + g.x_offset * k;
    const float top = baseline + g.y_offset * k;
    return {left, top, left + (g.x1 - g.x0) * k, top + (g.y1 - g.y0) * k};
}

// The ink lies within the glyph's quad and reaches (nearly) to its edges.
void expect_ink_matches(const Box& ink, const GlyphBox& glyph, const char* what) {
    // The glyph's edges fall on fractions of a pixel while ink is found in whole pixels, so an
    // exact match cannot be expected.
    EXPECT_NEAR(ink.left, glyph.left, 1.5) << what;
    EXPECT_NEAR(ink.right, glyph.right, 1.5) << what;
    EXPECT_NEAR(ink.top, glyph.top, 1.5) << what;
    EXPECT_NEAR(ink.bottom, glyph.bottom, 1.5) << what;
}

// Line i of n, centred on y: its baseline.
float baseline_of(const OverlayFont& font, float y, int line, int lines, float k) {
    return y - static_cast<float>(lines) * font.line_height * k * 0.5f + static_cast<float>(line) * font.line_height * k +
           font.ascent * k;
}

// Doubling only the width moves the centre from x 480 to 960, but the smaller scale stays 1, so k
// remains 14 / 40 = 0.35 in both windows.
TEST_F(OverlayText, GlyphsAre14PixelsAtTheReferenceScaleAndKeepTheirSizeWhenStretched) {
    for (const int width : {960, 1920}) {
        open(width, 720, "");
        const OverlayFont& font = presentation->font;
        const std::vector<OverlayItem> layer = {text("A", 480, 360)};
        const WindowReadback readback = frame(false, &layer);
        const float k = 14.0f / 40.0f;
        const float x = 480.0f * static_cast<float>(width) / 960.0f;
        const float pen = x - font.glyphs['A' - 32].advance * k * 0.5f;
        expect_ink_matches(ink_box(readback, whole(readback)), glyph_box(font, 'A', pen, baseline_of(font, 360, 0, 1, k), k),
                           width == 960 ? "960 wide" : "1920 wide");
    }
}

TEST_F(OverlayText, TheWrapWidthStretchesWithTheWindow) {
    std::string words;
    for (int i = 0; i < 30; ++i) words += (i ? " " : "") + std::string("MMMM");
    for (const int width : {960, 1920}) {
        open(width, 720, "");
        const OverlayFont& font = presentation->font;
        const float k = 14.0f / 40.0f;
        const float wrap_pixels = 400.0f * static_cast<float>(width) / 960.0f;
        std::vector<std::string_view> lines;
        // Wrapping directly gives the expected lines; the rendered frame must then agree with
        // their number and widest width.
        font.wrap_text(words, wrap_pixels, k, lines);
        ASSERT_GT(lines.size(), 1u);
        float widest = 0;
        for (const std::string_view line : lines) widest = std::max(widest, font.text_width(line, k));
        EXPECT_LE(widest, wrap_pixels);

        const std::vector<OverlayItem> layer = {text(words, 480, 360, 1.0, 400)};
        const WindowReadback readback = frame(false, &layer);
        const Box ink = ink_box(readback, whole(readback));
        EXPECT_NEAR(ink.width(), widest, 3.0) << width;
        // A lower bound catches text wrapped too early, for instance at 400 pixels in the window
        // where the limit is 800: the ink must exceed 600 there.
        EXPECT_GT(ink.width(), wrap_pixels * 0.75f) << width;
        // From the top of the first line's M to the bottom of the last one's: all line steps but
        // one, plus the height of a single M.
        EXPECT_NEAR(ink.height(), (static_cast<float>(lines.size()) - 1) * font.line_height * k +
                                      (font.glyphs['M' - 32].y1 - font.glyphs['M' - 32].y0) * k,
                    3.0)
            << width;
    }
}

TEST_F(OverlayText, LinesStackCentredOnThePointAndATrailingNewlineAddsAnEmptyLine) {
    open(960, 720, "");
    const OverlayFont& font = presentation->font;
    const float k = 14.0f / 40.0f;
    const auto pen_of = [&](char c) { return 480.0f - font.glyphs[static_cast<size_t>(c - 32)].advance * k * 0.5f; };
    // Two centred lines meet exactly at y 360, so each half of the window holds one line's ink.
    const Box upper{0, 0, 960, 360};
    const Box lower{0, 360, 960, 720};

    const std::vector<OverlayItem> pair = {text("A\nB", 480, 360)};
    const WindowReadback both = frame(false, &pair);
    expect_ink_matches(ink_box(both, upper), glyph_box(font, 'A', pen_of('A'), baseline_of(font, 360, 0, 2, k), k),
                       "A above");
    expect_ink_matches(ink_box(both, lower), glyph_box(font, 'B', pen_of('B'), baseline_of(font, 360, 1, 2, k), k),
                       "B below");

    // The empty second line still counts towards the block height, so the A sits where it would
    // above a B, half a line higher than it would alone.
    const std::vector<OverlayItem> trailing = {text("A\n", 480, 360)};
    const WindowReadback alone = frame(false, &trailing);
    expect_ink_matches(ink_box(alone, upper), glyph_box(font, 'A', pen_of('A'), baseline_of(font, 360, 0, 2, k), k),
                       "A half a line up");
    EXPECT_EQ(ink_box(alone, lower).width(), 0);
}

// The text is centred, so if the two UTF-8 bytes or the tab had any width, A and B would move
// apart and the frames would differ.
TEST_F(OverlayText, BytesOutsidePrintableAsciiTakeNoWidthAndDrawNothing) {
    open(960, 720, "");
    const std::vector<OverlayItem> plain = {text("AB", 480, 360)};
    const std::vector<OverlayItem> mixed = {text("A\xC3\xA9\tB", 480, 360)};
    EXPECT_TRUE(frame(false, &plain).pixels == frame(false, &mixed).pixels);
}

TEST_F(OverlayText, EveryByteOfAMultiByteSequenceDrawsNothingSoADashLeavesItsSpaces) {
    open(960, 720, "");
    struct Case {
        const char* what;
        std::string drawn;
        std::string same_as;
    };
    // Removing a dash between spaces leaves both spaces, hence the double space in the first case.
    // The literal before "B" is split because B is a hex digit and would otherwise be read as part
    // of the \x94 escape.
    const Case cases[] = {
        {"em dash between spaces", "Paused \xE2\x80\x94 press P", "Paused  press P"},
        {"em dash at the end", "A\xE2\x80\x94", "A"},
        {"two em dashes", "A\xE2\x80\x94\xE2\x80\x94" "B", "AB"},
        {"cut short", "A\xE2\x80", "A"},
        {"en dash", "A\xE2\x80\x93", "A"},
    };
    const OverlayFont& font = presentation->font;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exact equality works for these floats because both texts add the same advances in the
        // same order.
        EXPECT_EQ(font.text_width(c.drawn, 1), font.text_width(c.same_as, 1));
        const std::vector<OverlayItem> drawn = {text(c.drawn, 480, 360)};
        const std::vector<OverlayItem> same_as = {text(c.same_as, 480, 360)};
        EXPECT_TRUE(frame(false, &drawn).pixels == frame(false, &same_as).pixels);
    }
}

TEST_F(OverlayText, NoSizeOrNoFontDrawsNothing) {
    open(960, 720, "");
    const std::vector<OverlayItem> layer = {text("A", 480, 360, 0.0)};
    // The call count shows that no geometry was submitted at all, which blank pixels alone would
    // not prove.
    const uint64_t before = geometry_calls();
    const WindowReadback readback = frame(false, &layer);
    EXPECT_EQ(geometry_calls(), before);
    EXPECT_EQ(ink_box(readback, whole(readback)).width(), 0);

    // A default-constructed font has a null atlas and an empty glyph table, so draw_text must
    // return before it looks up the A.
    const OverlayFont unloaded;
    unloaded.draw_text(presentation->renderer.get(), "A", 480, 360, 14, {1, 1, 1, 1}, 0);
    EXPECT_EQ(geometry_calls(), before);
}

}  // namespace
}  // namespace vorn::desktop
