// The overlay font: one monospaced TrueType font baked once into a 512 x 512
// atlas at 40 pixels (the 95 printable ASCII characters), and centred,
// optionally word-wrapped, multi-line text drawn from it with one geometry
// call per text.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/renderer.h"

namespace vorn::desktop {

// One baked character; pixels at the 40-pixel size.
struct OverlayGlyph {
    float x0 = 0;  // the glyph's box in the atlas (top-left inclusive,
    float y0 = 0;  // bottom-right exclusive)
    float x1 = 0;
    float y1 = 0;
    float x_offset = 0;  // from the pen on the baseline to the box's top-left
    float y_offset = 0;  // corner (y down: negative above the baseline)
    float advance = 0;
};

struct OverlayFont {
    std::unique_ptr<platform::Texture> atlas;  // white, alpha = coverage; null without a font
    std::vector<OverlayGlyph> glyphs;          // entry i is the character 32 + i
    float pixel_height = 0;                    // 40, the baked size
    float ascent = 0;                          // at 40 pixels
    float line_height = 0;                     // ascent - descent + line gap, at 40 pixels
    float atlas_size = 0;                      // 512; texture coordinates are pixels / atlas_size

    // (Re)builds the atlas, the glyph table and the metrics from the font
    // file. Throws std::runtime_error: "Overlay font unavailable: <path>",
    // "Overlay font atlas does not fit", "Invalid overlay font" or "Overlay
    // font texture: <platform error>". After a failure the atlas is null.
    void load(platform::Renderer* renderer, const std::string& path);

    // Draws the text centred on output pixel (x, y) (origin top left, y
    // down): lines at "\n", each paragraph wrapped to `wrap_width` pixels
    // when that is above 0, each line centred on its own; bytes without a
    // glyph are skipped. Draws nothing without an atlas, for an empty text or
    // a size of 0 or less.
    void draw_text(platform::Renderer* renderer, const std::string& text, float x, float y, float pixel_size,
                   const std::array<double, 4>& color, float wrap_width) const;

    // Breaks one paragraph into lines no wider than `wrap_width` (at scale
    // k), appending them: words end at single spaces, a break takes one
    // space, a word wider than the limit stands alone. The lines are views
    // into the paragraph.
    void wrap_text(std::string_view paragraph, float wrap_width, float k, std::vector<std::string_view>& lines) const;

    // The width of the bytes 32..126 of the text at scale k; other bytes
    // (control characters, UTF-8 sequences) have none.
    float text_width(std::string_view text, float k) const;

private:
    // Kept between calls so that drawing allocates nothing once warm.
    mutable std::vector<std::string_view> lines_;
    mutable std::vector<platform::Vertex> vertices_;
    mutable std::vector<int> indices_;
};

}  // namespace vorn::desktop
