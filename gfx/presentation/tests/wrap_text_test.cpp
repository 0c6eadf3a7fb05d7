/*
 * Checks how OverlayFont measures text and breaks a paragraph into lines, using a made-up font
 * with equal advances so that widths can be counted by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "gfx/presentation/overlay_font.h"

namespace vorn::desktop {
namespace {

// A font table without an atlas: every printable character advances 10
// units, so a text's width at scale 1 is 10 per printable byte.
OverlayFont even_font() {
    OverlayFont font;
    font.pixel_height = 40;
    // One glyph for each of the 95 printable ASCII characters, space included; the last value is
    // the advance.
    font.glyphs.assign(95, OverlayGlyph{0, 0, 8, 8, 0, -8, 10});
    return font;
}

TEST(WrapText, BreaksAtSingleSpacesAndKeepsEverySpaceItDoesNotBreakAt) {
    const OverlayFont font = even_font();
    // "AB CD" is 50 wide, so a limit of 50 keeps it whole and 49 breaks it. Two spaces enclose an
    // empty word: at 59 "AB " (30) still fits and the break takes the second space, while at 25
    // the break already comes at the first. In the UTF-8 case only A, B, the space, C and D count,
    // again 50; its literal is split because C and D would otherwise be read as more hex digits.
    const struct {
        const char* name;
        std::string paragraph;
        float wrap_width;
        std::vector<std::string> lines;
    } cases[] = {
        {"no wrapping", "AB CD EF", 0, {"AB CD EF"}},
        {"fits", "AB CD", 60, {"AB CD"}},
        {"equal width stays on one line", "AB CD", 50, {"AB CD"}},
        {"one unit less breaks", "AB CD", 49, {"AB", "CD"}},
        {"greedy lines", "AB CD EF GH", 50, {"AB CD", "EF GH"}},
        {"two spaces fit", "AB  CD", 60, {"AB  CD"}},
        {"break after the empty word keeps one space", "AB  CD", 59, {"AB ", "CD"}},
        {"break on the empty word", "AB  CD", 25, {"AB", "CD"}},
        {"an overflowing word stands alone", "ABCDEFGH IJ", 30, {"ABCDEFGH", "IJ"}},
        {"overflowing word in the middle", "AB ABCDEFGH IJ", 30, {"AB", "ABCDEFGH", "IJ"}},
        {"a trailing space gives an empty last line", "AB CD ", 50, {"AB CD", ""}},
        {"tabs and UTF-8 take no width", "A\tB \xC3\xA9\xC3\xA9" "CD", 50, {"A\tB \xC3\xA9\xC3\xA9" "CD"}},
        {"empty paragraph", "", 10, {""}},
    };
    for (const auto& item : cases) {
        std::vector<std::string_view> lines;
        font.wrap_text(item.paragraph, item.wrap_width, 1.0f, lines);
        // The string views are copied into strings so that both sides have the same type.
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), item.lines) << item.name;
    }
}

// At scale 0.5 the text is 5 x 5 = 25 wide and exactly meets the limit. Compared unscaled, its 50
// would break into two lines.
TEST(WrapText, WidthsScaleWithK) {
    const OverlayFont font = even_font();
    EXPECT_EQ(font.text_width("AB CD", 1.0f), 50.0f);
    EXPECT_EQ(font.text_width("AB CD", 0.5f), 25.0f);
    std::vector<std::string_view> lines;
    font.wrap_text("AB CD", 25.0f, 0.5f, lines);
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace vorn::desktop
