// Hand-computed pixels of tiny targets: every stage of the copy and
// one-cycle pipelines with its exact RGBA 5551 words, and the refusals a
// pixel raises when it reaches an unimplemented feature.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gfx/tests/support/scene.h"

namespace vorn::gfx::test {
namespace {

using namespace vorn::testing::display_lists;

// Renders tiny targets from display lists and compares the 16-bit words left in memory, or the
// message of the exception, with values worked out by hand. A PixelCase supplies a function that
// adds its commands to a Scene; the parameterised test fills in the old target words, sets the
// colour image before that function and ends the list after it. The loading helpers share tile 7
// for transfers, while tile 0 describes the texels for drawing. Palettes are kept apart from
// texels, both in the image and in texture memory, so loading one leaves the other intact.
constexpr uint32_t palette_address = texture_address + 0x1000;

// Loads raw texels (width x rows, of the given format and size) into TMEM
// word 0 and describes tile 0 for them, clamped.
void load(Scene& s, uint32_t format, uint32_t size, uint32_t width, uint32_t rows, const std::vector<uint32_t>& raw) {
    s.image.write_texels(texture_address, size, raw);
    // Length of a row in 64-bit words, rounded up: a texel has 4 << size bits, so two 16-bit
    // texels take (32 + 63) / 64 = 1 word.
    const uint32_t line = (width * (4u << size) + 63) / 64;
    s.dl.texture_image(format, size, width, direct(texture_address));
    // The last column and row are inclusive, hence the - 1 here and in the tile size.
    s.dl.set_tile({.tile = 7, .format = format, .size = size, .line = line}).load_tile(7, 0, 0, width - 1, rows - 1);
    s.dl.set_tile({.tile = 0, .format = format, .size = size, .line = line, .cms = 2, .cmt = 2});
    s.dl.tile_size(0, 0, 0, width - 1, rows - 1);
}

// Sixteen palette entries at TMEM word 256.
void load_palette(Scene& s, const std::vector<uint16_t>& entries) {
    s.image.write_halfwords(palette_address, entries);
    // Word 256 begins the upper half of texture memory, where palette lookups read. Tile 7 and the
    // texture image are set again by load, so a palette can be loaded before the texels.
    s.dl.texture_image(0, 2, 1, direct(palette_address)).set_tile({.tile = 7, .tmem = 256});
    // The count is that of the vector, so a case may give fewer than sixteen entries. The palettes
    // below use entries 1 to 4 and leave entry 0 as filler.
    s.dl.load_palette(7, 0, static_cast<uint32_t>(entries.size()));
}

// A valid texture for one-cycle rectangles whose combiner ignores it.
void any_texture(Scene& s) { load(s, 0, 2, 2, 2, {0x1111, 0x2222, 0x3333, 0x4444}); }

// The combiner passes the primitive colour and alpha through, so the values in prim are what the
// write tests, the blender and the dither receive. The high and low arguments add mode bits to a
// plain one-cycle mode.
void primitive_one_cycle(Scene& s, uint32_t high, uint32_t low, const Rgba& prim) {
    s.dl.other_modes(cycle_one | high, low).combine(combine_primitive).primitive(prim);
}

// One table row of the parameterised test. With a refusal set, expected is not looked at and may
// be empty. The draw function must neither set the colour image nor end the list, because the test
// does both. When before is shorter than the target, the remaining words stay 0.
struct PixelCase {
    const char* name;
    uint32_t width, height;
    std::function<void(Scene&)> draw;
    std::vector<uint16_t> expected;  // width x height words, or
    const char* refusal = nullptr;   // the refusal
    std::vector<uint16_t> before = {};  // the target's words before drawing (default 0)
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

// Holds no state; it only gives the suites below their parameter type.
class Pixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(Pixels, AreTheHandComputedWords) {
    const PixelCase& c = GetParam();
    Scene scene;
    for (size_t i = 0; i < c.before.size(); ++i) {
        // Must happen before rendering, since the blender cases read these words as the old
        // framebuffer colour.
        scene.image.put_u16(framebuffer_address + 2 * static_cast<uint32_t>(i), c.before[i]);
    }
    // The list knows only the width of the target. The height serves the comparison below and does
    // not limit drawing.
    scene.dl.color_image(direct(framebuffer_address), c.width);
    c.draw(scene);
    scene.dl.end();
    if (c.refusal != nullptr) {
        try {
            scene.render();
            ADD_FAILURE() << "rendered";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.refusal);
        }
        // A refused render has no output to compare.
        return;
    }
    const RenderOutput output = scene.render();
    std::vector<uint16_t> words;
    for (uint32_t i = 0; i < c.width * c.height; ++i) {
        words.push_back(word_at(output.rdram, framebuffer_address + 2 * i));
    }
    EXPECT_EQ(words, c.expected);
    // Nothing beyond the target.
    EXPECT_EQ(word_at(output.rdram, framebuffer_address + 2 * c.width * c.height), 0);
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within a suite.
std::string pixel_case_name(const ::testing::TestParamInfo<PixelCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Copy, Pixels,
    ::testing::Values(
        PixelCase{"Blit", 4, 2,
                  [](Scene& s) {
                      s.dl.other_modes(cycle_copy, 0);
                      load(s, 0, 2, 2, 2, {0xF801, 0x07C1, 0x003F, 0xFFFE});
                      // Copy mode includes the last column and row, so 2.75 and 1.75 cover columns
                      // 1 and 2 of rows 0 and 1. Without alpha compare 0xFFFE is written too,
                      // although its alpha bit is clear.
                      s.dl.texture_rectangle({.x0 = 1, .x1 = 2.75, .y1 = 1.75, .dsdx = 4});
                  },
                  {0, 0xF801, 0x07C1, 0, 0, 0x003F, 0xFFFE, 0}},
        PixelCase{"AlphaCompareOnIa16KeepsOddAlpha", 4, 1,
                  [](Scene& s) {
                      s.dl.other_modes(cycle_copy, alpha_compare);
                      // The low byte is alpha and its lowest bit decides: 0x01 and 0xFF pass, 0x02
                      // and 0x00 do not. Intensity 0x80 becomes 16 in five bits, and 16 in all
                      // three channels with the alpha bit is 0x8421.
                      load(s, 3, 2, 4, 1, {0x8001, 0x8002, 0xFFFF, 0x1000});
                      s.dl.texture_rectangle({.x1 = 3.75, .y1 = 0.75, .dsdx = 4});
                  },
                  {0x8421, 0, 0xFFFF, 0}},
        PixelCase{"AlphaCompareOnRgba16PaletteKeepsNonZeroAlpha", 4, 1,
                  [](Scene& s) {
                      s.dl.other_modes(cycle_copy | othermode_tlut_rgba16, alpha_compare);
                      // Texels 1 to 4 select the entries after the first. 0xF800 is red with a
                      // clear alpha bit and is skipped, while 0x07C1 and 0x003F are written as
                      // they are.
                      load_palette(s, {0, 0xF800, 0x07C1, 0x0000, 0x003F});
                      load(s, 2, 1, 4, 1, {1, 2, 3, 4});
                      s.dl.texture_rectangle({.x1 = 3.75, .y1 = 0.75, .dsdx = 4});
                  },
                  {0, 0x07C1, 0, 0x003F}},
        PixelCase{"AlphaCompareOnIa16PaletteKeepsOddAlpha", 4, 1,
                  [](Scene& s) {
                      s.dl.other_modes(cycle_copy | othermode_tlut_ia16, alpha_compare);
                      // Here too the lowest alpha bit decides, so 0x8002 is skipped although its
                      // alpha is not zero. 0x40FF has intensity 0x40, which is 8 in five bits and
                      // gives 0x4211.
                      load_palette(s, {0, 0x8001, 0x8002, 0x40FF, 0xFF00});
                      load(s, 2, 1, 4, 1, {1, 2, 3, 4});
                      s.dl.texture_rectangle({.x1 = 3.75, .y1 = 0.75, .dsdx = 4});
                  },
                  {0x8421, 0, 0x4211, 0}},
        PixelCase{"AlphaCompareOnRgba32IsRefused", 1, 1,
                  [](Scene& s) {
                      s.dl.other_modes(cycle_copy, alpha_compare);
                      // The texel's alpha is at its maximum, so the refusal comes from the 32-bit
                      // size and not from the outcome of the comparison.
                      load(s, 0, 3, 1, 1, {0xFFFFFFFF});
                      s.dl.texture_rectangle({.x1 = 0.75, .y1 = 0.75, .dsdx = 4});
                  },
                  {}, "COPY alpha compare needs a 16-bit texel or CI TLUT entry"},
        PixelCase{"FlipSwapsTheAxes", 2, 2,
                  [](Scene& s) {
                      s.dl.other_modes(cycle_copy, 0);
                      load(s, 0, 2, 2, 2, {0xAAAB, 0xBBBB, 0xCCCD, 0xDDDD});
                      // With flip, a step in x moves down the texture and a step in y moves across
                      // it, so the first row shows the first texel column, 0xAAAB and 0xCCCD.
                      s.dl.texture_rectangle({.x1 = 1.75, .y1 = 1.75, .dsdx = 4, .flip = true});
                  },
                  {0xAAAB, 0xCCCD, 0xBBBB, 0xDDDD}},
        PixelCase{"BackgroundLeftOfTheTargetStartsInsideItsImage", 4, 1,
                  [](Scene& s) {
                      s.image.write_texels(texture_address, 2, std::vector<uint32_t>{0xA001, 0xB001, 0xC001, 0xD001});
                      // The frame covers columns -2 to 3. Column 0 is its third pixel and shows
                      // the third texel, 0xC001; after 0xD001 the four-texel image repeats from
                      // 0xA001.
                      write_background_object(s.image, object_address,
                                              {.image_w = 4, .image_h = 1, .frame_x = -2, .frame_w = 6, .frame_h = 1,
                                               .image = direct(texture_address)});
                      s.dl.background_copy(direct(object_address));
                  },
                  {0xC001, 0xD001, 0xA001, 0xB001}}),
    pixel_case_name);

INSTANTIATE_TEST_SUITE_P(
    Combiner, Pixels,
    ::testing::Values(
        PixelCase{"PrimitiveCombineIgnoresTextureMemory", 2, 2,
                  [](Scene& s) {
                      any_texture(s);
                      // Each channel loses its low three bits: 200, 100 and 50 become 25, 12 and
                      // 6, which pack with the alpha bit to 0xCB0D.
                      primitive_one_cycle(s, dither_none, 0, {200, 100, 50, 255});
                      s.dl.texture_rectangle({.x1 = 2, .y1 = 2});
                  },
                  {0xCB0D, 0xCB0D, 0xCB0D, 0xCB0D}},
        PixelCase{"TexelTimesEnvironment", 2, 1,
                  [](Scene& s) {
                      load(s, 0, 2, 2, 1, {0xF801, 0x8421});
                      s.dl.other_modes(cycle_one | dither_none, 0).combine(one_cycle_combine(1, 15, 5, 7, 1, 7, 5, 7));
                      // Red 255 x 128 has to round to 128, which is 16 in five bits; 127 would be
                      // 15 and give 0x7801. The second texel's channels are 132 each, and become
                      // 8, 4 and 16 in five bits.
                      s.dl.environment({128, 64, 255, 255}).texture_rectangle({.x1 = 2, .y1 = 1});
                  },
                  {0x8001, 0x4121}},
        PixelCase{"AZeroFactorSkipsAnUnimplementedInput", 1, 1,
                  [](Scene& s) {
                      any_texture(s);
                      s.dl.other_modes(cycle_one | dither_none, 0).combine(one_cycle_combine(7, 15, 3, 3, 7, 7, 7, 3));
                      // The combiner computes noise times primitive plus primitive. With all
                      // colour channels at 0 the product vanishes, so the noise input is not asked
                      // for.
                      s.dl.primitive({0, 0, 0, 255}).texture_rectangle({.x1 = 1, .y1 = 1});
                  },
                  {0x0001}},
        PixelCase{"ANonZeroFactorOnGreenNeedsTheInput", 1, 1,
                  [](Scene& s) {
                      any_texture(s);
                      s.dl.other_modes(cycle_one | dither_none, 0).combine(one_cycle_combine(7, 15, 3, 3, 7, 7, 7, 3));
                      // Same combiner as above, but green is now 8. One channel with a factor
                      // other than zero is enough to need the noise.
                      s.dl.primitive({0, 8, 0, 255}).texture_rectangle({.x1 = 1, .y1 = 1});
                  },
                  {}, "Combiner depends on unimplemented noise input"},
        PixelCase{"CombinedColourInputIsRefusedBeforeAnyChannel", 1, 1,
                  [](Scene& s) {
                      any_texture(s);
                      // Both terms of the subtraction are zero, so the combined input would be
                      // multiplied by zero. It is refused all the same, unlike the noise input,
                      // which a zero factor lets through.
                      s.dl.other_modes(cycle_one | dither_none, 0).combine(one_cycle_combine(15, 15, 0, 3, 7, 7, 7, 3));
                      s.dl.texture_rectangle({.x1 = 1, .y1 = 1});
                  },
                  {}, "Combiner depends on unimplemented combined input"},
        PixelCase{"AlphaLodInputIsRefused", 1, 1,
                  [](Scene& s) {
                      any_texture(s);
                      s.dl.other_modes(cycle_one | dither_none, 0).combine(one_cycle_combine(15, 15, 31, 3, 1, 7, 6, 7));
                      // The pixel samples 0x1111, whose alpha bit is set. The product therefore
                      // does not vanish and the unimplemented factor is needed.
                      s.dl.texture_rectangle({.x1 = 1, .y1 = 1});
                  },
                  {}, "Unimplemented alpha LOD/combined input"},
        PixelCase{"ThreePointFilterBothTriangles", 2, 1,
                  [](Scene& s) {
                      load(s, 4, 1, 2, 2, {0, 64, 128, 255});
                      s.dl.other_modes(cycle_one | texture_filter | dither_none, 0).combine(combine_texel);
                      // The fractions add up to 0.75, below 1, so the top left texel is the base:
                      // 0 + 0.25 x 64 + 0.5 x 128 = 80, or 10 in five bits.
                      s.dl.texture_rectangle({.x1 = 1, .y1 = 1, .s = 0.25, .t = 0.5});
                      // The fractions add up to 1.25, so the bottom right texel is the base: 255 -
                      // 0.25 x 127 - 0.5 x 191 = 127.75. It must round to 128 to give 16 in five
                      // bits.
                      s.dl.texture_rectangle({.x0 = 1, .x1 = 2, .y1 = 1, .s = 0.75, .t = 0.5});
                  },
                  {0x5295, 0x8421}}),
    pixel_case_name);

INSTANTIATE_TEST_SUITE_P(
    WriteTests, Pixels,
    ::testing::Values(
        PixelCase{"CoverageTimesAlphaNeedsAlphaAbove31", 2, 1,
                  [](Scene& s) {
                      primitive_one_cycle(s, dither_none, coverage_times_alpha, {255, 255, 255, 31});
                      // Alpha 31 is the last that writes nothing and 32 the first that writes. The
                      // first rectangle keeps the primitive colour that was set when it was
                      // issued.
                      s.dl.texture_rectangle({.x1 = 1, .y1 = 1}).primitive({255, 255, 255, 32});
                      s.dl.texture_rectangle({.x0 = 1, .x1 = 2, .y1 = 1});
                  },
                  {0, 0xFFFF}},
        PixelCase{"AlphaCompareAgainstTheBlendAlpha", 2, 1,
                  [](Scene& s) {
                      primitive_one_cycle(s, dither_none, alpha_compare, {255, 255, 255, 99});
                      // Alpha 99 fails against 100 and an equal alpha of 100 passes.
                      s.dl.blend({0, 0, 0, 100}).texture_rectangle({.x1 = 1, .y1 = 1}).primitive({255, 255, 255, 100});
                      s.dl.texture_rectangle({.x0 = 1, .x1 = 2, .y1 = 1});
                  },
                  {0, 0xFFFF}},
        PixelCase{"DitheredAlphaCompareIsRefused", 1, 1,
                  [](Scene& s) {
                      // Alpha 255 would be the easiest to pass, yet the pixel is refused, because
                      // the dithered threshold would need noise.
                      primitive_one_cycle(s, dither_none, alpha_compare | dithered_alpha, {255, 255, 255, 255});
                      s.dl.texture_rectangle({.x1 = 1, .y1 = 1});
                  },
                  {}, "Dithered alpha compare requires deterministic noise state"}),
    pixel_case_name);

INSTANTIATE_TEST_SUITE_P(
    Blender, Pixels,
    ::testing::Values(
        PixelCase{"FogAtFullFogAlphaIsTheFogColour", 1, 1,
                  [](Scene& s) {
                      primitive_one_cycle(s, dither_none, blender(3, 1, 1, 0), {1, 2, 3, 4});
                      // Fog 80, 160 and 240 become exactly 10, 20 and 30 in five bits. The old
                      // colour leaves no trace: green at 159 would already give 19.
                      s.dl.fog({80, 160, 240, 255}).texture_rectangle({.x1 = 1, .y1 = 1});
                  },
                  {0x553D}, nullptr, {0x8421}},
        PixelCase{"ZeroAlphaAndOneMinusAlphaGiveM", 1, 1,
                  [](Scene& s) {
                      primitive_one_cycle(s, dither_none, blender(2, 3, 1, 0), {1, 2, 3, 4});
                      // The blend colour is white but its factor is zero, so any share of it would
                      // brighten the old 0x8421.
                      s.dl.blend({255, 255, 255, 255}).texture_rectangle({.x1 = 1, .y1 = 1});
                  },
                  {0x8421}, nullptr, {0x8421}},
        PixelCase{"BothFactorsZeroGiveMOver32", 1, 1,
                  [](Scene& s) {
                      // The old white word is weighted by zero and vanishes. A 32nd of the white
                      // blend colour is 7, which is below the first five-bit step of 8, so only
                      // the lowest bit remains.
                      primitive_one_cycle(s, dither_none, blender(1, 3, 2, 3), {1, 2, 3, 4});
                      s.dl.blend({255, 255, 255, 255}).texture_rectangle({.x1 = 1, .y1 = 1});
                  },
                  {0x0001}, nullptr, {0xFFFF}},
        PixelCase{"CombinedOverTheFramebufferByCombinedAlpha", 1, 1,
                  [](Scene& s) {
                      // Alpha 128 weighs both colours by half. Red from the primitive and blue
                      // from the framebuffer each come to 127, or 15 in five bits, and pack to
                      // 0x781F.
                      primitive_one_cycle(s, dither_none, blender(0, 0, 1, 0), {255, 0, 0, 128});
                      s.dl.texture_rectangle({.x1 = 1, .y1 = 1});
                  },
                  {0x781F}, nullptr, {0x003F}}),
    pixel_case_name);

INSTANTIATE_TEST_SUITE_P(
    Dither, Pixels,
    ::testing::Values(PixelCase{"Bayer", 2, 1,
                                [](Scene& s) {
                                    // Red 13 and green 12 are both 1 in five bits, with remainders
                                    // 5 and 4. Both go up to 2 at column 0; at column 1 only the
                                    // remainder 5 exceeds the matrix entry. Blue has no remainder
                                    // and stays 0.
                                    primitive_one_cycle(s, dither_bayer, 0, {13, 12, 0, 255});
                                    s.dl.texture_rectangle({.x1 = 2, .y1 = 1});
                                },
                                {0x1081, 0x1041}},
                      PixelCase{"MagicSquare", 2, 1,
                                [](Scene& s) {
                                    // Red 13 has remainder 5 and goes up at column 0 only; green
                                    // 15 has 7 and goes up at both. Blue 255 is already at 31 and
                                    // must stay there instead of overflowing its five bits.
                                    primitive_one_cycle(s, dither_magic_square, 0, {13, 15, 255, 255});
                                    s.dl.texture_rectangle({.x1 = 2, .y1 = 1});
                                },
                                {0x10BF, 0x08BF}},
                      PixelCase{"NoiseIsRefused", 1, 1,
                                [](Scene& s) {
                                    primitive_one_cycle(s, dither_noise, 0, {13, 15, 255, 255});
                                    s.dl.texture_rectangle({.x1 = 1, .y1 = 1});
                                },
                                {}, "Noise RGB dither is unsupported"}),
    pixel_case_name);

INSTANTIATE_TEST_SUITE_P(
    Clipping, Pixels,
    ::testing::Values(PixelCase{"AtTheTargetWidth", 4, 2,
                                [](Scene& s) {
                                    primitive_one_cycle(s, dither_none, 0, {255, 255, 255, 255});
                                    // Rows lie directly one after another in memory, so without
                                    // the clip at width 4 the pixels of columns 4 to 7 would fill
                                    // the second row.
                                    s.dl.texture_rectangle({.x0 = 2, .x1 = 8, .y1 = 1});
                                },
                                {0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0}},
                      PixelCase{"AtTheScissorFloor", 2, 4,
                                [](Scene& s) {
                                    primitive_one_cycle(s, dither_none, 0, {255, 255, 255, 255});
                                    // Pixels that the scissor covers only in part are left out:
                                    // the left edge of 0.5 drops column 0 and the bottom edge of
                                    // 2.75 drops row 2.
                                    s.dl.scissor(0.5, 0, 2, 2.75).texture_rectangle({.x1 = 2, .y1 = 4});
                                },
                                {0, 0xFFFF, 0, 0xFFFF, 0, 0, 0, 0}}),
    pixel_case_name);

TEST(Pixels, AWriteBeyondTheImageIsRefused) {
    Scene scene;
    // Only two 16-bit pixels fit between 0x7FFFFC and the end of the image at 0x800000; the third
    // is the one refused.
    scene.dl.color_image(direct(0x7FFFFC), 4);
    primitive_one_cycle(scene, dither_none, 0, {255, 255, 255, 255});
    scene.dl.texture_rectangle({.x1 = 4, .y1 = 1}).end();
    try {
        scene.render();
        ADD_FAILURE() << "rendered";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Framebuffer write outside RDRAM");
    }
}

TEST(Pixels, AScissoredOrEmptyRectangleRaisesNoPixelRefusal) {
    Scene scene;
    scene.dl.color_image(direct(framebuffer_address), 8);
    any_texture(scene);
    // Noise dither and unimplemented combiner inputs are set together, so a single pixel reaching
    // the pipeline would make the render throw.
    scene.dl.other_modes(cycle_one | dither_noise, 0).combine(one_cycle_combine(7, 15, 0, 3, 0, 0, 6, 0));
    scene.dl.texture_rectangle({.x0 = 2, .x1 = 2, .y1 = 4});
    // This rectangle covers row 3 alone, below the scissor's bottom edge at row 2. The one before
    // it has equal left and right edges.
    scene.dl.scissor(0, 0, 8, 2).texture_rectangle({.y0 = 3, .x1 = 8, .y1 = 4}).end();
    const RenderOutput output = scene.render();
    EXPECT_EQ(output.pixels_written, 0u);
    // A rectangle without pixels must not leave a write range of length zero either.
    EXPECT_TRUE(output.writes.empty());
}

}  // namespace
}  // namespace vorn::gfx::test
