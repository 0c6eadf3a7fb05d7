/*
 * Draws centred text from one baked texture. Loading turns a font file into an atlas, a glyph
 * table and vertical metrics, all measured at the baked height; drawing scales them to the
 * requested size. Text is split at newlines, each paragraph is wrapped, and the resulting lines
 * become quads submitted in a single call. Measuring and drawing walk the bytes through the same
 * filter, so both skip the same ones. A font has to be loaded first, since without an atlas
 * drawing returns at once.
 */
#include "gfx/presentation/overlay_font.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "gfx/presentation/platform_failure.h"
#include "platform/io_stream.h"

// A private copy of the baker (static functions); its unused parts are no
// concern of ours.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace vorn::desktop {

namespace {

constexpr float baked_pixel_height = 40.0f;
constexpr int atlas_side = 512;
constexpr int first_character = 32;
// Codes 32 to 126, space to tilde; a code's place in the glyph table is code - 32, so 'A' (65) is
// entry 33.
constexpr int character_count = 95;

// The whole file, through the C++ library or else the platform's stream;
// empty when neither gives its bytes.
std::vector<unsigned char> read_font_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (file) {
        // A file that opens but is empty ends here with no bytes; the platform stream is tried
        // only when opening fails.
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    std::vector<unsigned char> bytes;
    const auto stream = platform::IoStream::from_file(path, "rb");
    if (!stream) {
        return bytes;
    }
    const int64_t size = stream->size();
    if (size > 0) {
        bytes.resize(static_cast<size_t>(size));
        // A short read drops everything, so that a truncated font never reaches the parser.
        if (stream->read(bytes.data(), bytes.size()) != bytes.size()) {
            bytes.clear();
        }
    }
    stream->close();
    return bytes;
}

bool drawable(unsigned char byte) { return byte >= first_character && byte < first_character + character_count; }

// Calls draw(code) for each byte of the text that has a glyph, in order; the
// atlas holds printable ASCII only, so every byte of a multi-byte UTF-8
// sequence, like a control character, draws nothing and takes no width.
template <typename Draw>
void for_each_glyph(std::string_view text, Draw&& draw) {
    for (const char byte : text) {
        // Plain char may be signed; the cast puts the bytes of multi-byte sequences at 128 to 255,
        // above the drawable range.
        const auto code = static_cast<unsigned char>(byte);
        if (drawable(code)) draw(code);
    }
}

}  // namespace

void OverlayFont::load(platform::Renderer* renderer, const std::string& path) {
    destroy_texture(atlas);
    const std::vector<unsigned char> bytes = read_font_file(path);
    if (bytes.empty()) {
        throw std::runtime_error("Overlay font unavailable: " + path);
    }

    std::vector<unsigned char> coverage(static_cast<size_t>(atlas_side) * atlas_side, 0);
    stbtt_bakedchar baked[character_count];
    // The result is positive only when all the characters fitted into the atlas.
    if (stbtt_BakeFontBitmap(bytes.data(), 0, baked_pixel_height, coverage.data(), atlas_side, atlas_side,
                             first_character, character_count, baked) <= 0) {
        throw std::runtime_error("Overlay font atlas does not fit");
    }

    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0))) {
        throw std::runtime_error("Invalid overlay font");
    }
    int font_ascent = 0;
    int font_descent = 0;
    int line_gap = 0;
    stbtt_GetFontVMetrics(&info, &font_ascent, &font_descent, &line_gap);
    // Pixels per font unit, the same scale the baker derives from the height. The descent is
    // normally negative, so subtracting it adds: ascent 800, descent -200 and gap 100 give 40 /
    // 1000 = 0.04, an ascent of 32 pixels and a line height of 44.
    const float k40 = baked_pixel_height / static_cast<float>(font_ascent - font_descent);
    pixel_height = baked_pixel_height;
    atlas_size = static_cast<float>(atlas_side);
    ascent = static_cast<float>(font_ascent) * k40;
    line_height = static_cast<float>(font_ascent - font_descent + line_gap) * k40;

    // White texels with the coverage as alpha let the vertex tint alone decide the text colour.
    std::vector<uint8_t> rgba(coverage.size() * 4);
    for (size_t i = 0; i < coverage.size(); ++i) {
        rgba[i * 4] = 255;
        rgba[i * 4 + 1] = 255;
        rgba[i * 4 + 2] = 255;
        rgba[i * 4 + 3] = coverage[i];
    }
    // A null renderer yields a null texture and so fails in the same way as an unsuccessful
    // creation.
    std::unique_ptr<platform::Texture> texture =
        renderer != nullptr ? renderer->create_texture(atlas_side, atlas_side, platform::TextureAccess::fixed)
                            : nullptr;
    if (!texture) {
        throw_sdl_error("Overlay font texture");
    }
    texture->update(rgba.data(), atlas_side * 4);
    texture->set_blend_mode(platform::BlendMode::blend);
    texture->set_scale_mode(platform::ScaleMode::linear);
    // The member takes the texture only once it is filled and configured.
    atlas = std::move(texture);

    glyphs.clear();
    for (const stbtt_bakedchar& glyph : baked) {
        // The corners are atlas pixels; the offsets run from the pen position and the baseline, in
        // pixels at the baked height.
        glyphs.push_back(OverlayGlyph{static_cast<float>(glyph.x0), static_cast<float>(glyph.y0),
                                      static_cast<float>(glyph.x1), static_cast<float>(glyph.y1), glyph.xoff,
                                      glyph.yoff, glyph.xadvance});
    }
}

// Sums the advances without kerning; k is the wanted size over the baked one, so an advance of 10
// counts 5 at k = 0.5. With no glyph table loaded the width is 0.
float OverlayFont::text_width(std::string_view text, float k) const {
    float width = 0;
    for_each_glyph(text, [&](unsigned char code) {
        if (static_cast<size_t>(code - first_character) < glyphs.size()) {
            width += glyphs[code - first_character].advance * k;
        }
    });
    return width;
}

// Greedy wrapping that appends views into the paragraph, so its characters must outlive `lines`. A
// wrap width of zero or less turns wrapping off. With characters 10 wide and a limit of 50, "aa bb
// cc" gives "aa bb", exactly 50 and still allowed, then "cc".
void OverlayFont::wrap_text(std::string_view paragraph, float wrap_width, float k,
                            std::vector<std::string_view>& lines) const {
    if (wrap_width <= 0 || text_width(paragraph, k) <= wrap_width) {
        lines.push_back(paragraph);
        return;
    }
    // Lines are runs of the paragraph: a line from `line_start` holds its
    // words with their single spaces, and a break swallows one space.
    size_t line_start = 0;
    size_t line_end = 0;
    bool line_empty = true;
    size_t word_start = 0;
    for (;;) {
        size_t word_end = paragraph.find(' ', word_start);
        if (word_end == std::string_view::npos) word_end = paragraph.size();
        // The first word of a line is taken without measuring, so a word wider than the limit gets
        // a line of its own, unbroken. An empty word leaves the line empty, which drops leading
        // spaces.
        if (line_empty) {
            line_start = word_start;
            line_end = word_end;
            line_empty = line_end == line_start;
        } else if (text_width(paragraph.substr(line_start, word_end - line_start), k) > wrap_width) {
            // Ends at the last word that fitted; the current word starts the next line.
            lines.push_back(paragraph.substr(line_start, line_end - line_start));
            line_start = word_start;
            line_end = word_end;
            line_empty = line_end == line_start;
        } else {
            line_end = word_end;
        }
        if (word_end == paragraph.size()) break;
        word_start = word_end + 1;
    }
    // The loop pushes a line only when a later word overflows it, so the last one is still pending
    // here.
    lines.push_back(paragraph.substr(line_start, line_end - line_start));
}

// x and y are the centre of the whole block. The line, vertex and index buffers are members reused
// between calls, so calls on one font must not overlap, and the views in `lines_` are good only
// while `text` lives.
void OverlayFont::draw_text(platform::Renderer* renderer, const std::string& text, float x, float y,
                            float pixel_size, const std::array<double, 4>& color, float wrap_width) const {
    if (!atlas || renderer == nullptr || text.empty() || !(pixel_size > 0)) {
        return;
    }
    const float k = pixel_size / pixel_height;
    const std::string_view all(text);
    lines_.clear();
    size_t start = 0;
    for (;;) {
        const size_t end = all.find('\n', start);
        // An empty paragraph still adds an empty line, so blank lines keep their height.
        wrap_text(all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), wrap_width,
                  k, lines_);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    const platform::FColor tint{static_cast<float>(color[0]), static_cast<float>(color[1]),
                                static_cast<float>(color[2]), static_cast<float>(color[3])};
    const float lh = line_height * k;
    // Half the block lies above y: three lines of 22 pixels start 33 above it.
    float top = y - static_cast<float>(lines_.size()) * lh * 0.5f;
    vertices_.clear();
    indices_.clear();
    for (const std::string_view line : lines_) {
        const float baseline = top + ascent * k;
        // Each line is centred on x by its own width.
        float pen = x - text_width(line, k) * 0.5f;
        for_each_glyph(line, [&](unsigned char code) {
            const OverlayGlyph& g = glyphs[code - first_character];
            const float left = pen + g.x_offset * k;
            const float top_edge = baseline + g.y_offset * k;
            const float right = left + (g.x1 - g.x0) * k;
            const float bottom_edge = top_edge + (g.y1 - g.y0) * k;
            const int first = static_cast<int>(vertices_.size());
            vertices_.push_back({{left, top_edge}, tint, {g.x0 / atlas_size, g.y0 / atlas_size}});
            vertices_.push_back({{right, top_edge}, tint, {g.x1 / atlas_size, g.y0 / atlas_size}});
            vertices_.push_back({{right, bottom_edge}, tint, {g.x1 / atlas_size, g.y1 / atlas_size}});
            vertices_.push_back({{left, bottom_edge}, tint, {g.x0 / atlas_size, g.y1 / atlas_size}});
            // Two triangles share the quad's four corners; the second glyph starts at vertex 4 and
            // adds 4, 5, 6, 4, 6, 7.
            for (const int corner : {0, 1, 2, 0, 2, 3}) indices_.push_back(first + corner);
            pen += g.advance * k;
        });
        top += lh;
    }
    if (!vertices_.empty()) {
        renderer->render_geometry(atlas.get(), vertices_, indices_);
    }
}

}  // namespace vorn::desktop
