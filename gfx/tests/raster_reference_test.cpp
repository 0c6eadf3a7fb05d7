// Random scenes over every texel format, tile rule, mode, combiner, blender,
// dither and pixel test, drawn by the rasterizer (on one band and in bands,
// on each vector path the processor has) and by the plain per-pixel
// reference: the same bytes, or the same refusal.
#include <malloc.h>

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <random>

#include "gfx/tests/support/reference_raster.h"
#include "gfx/tests/support/scene.h"
#include "gfx/vector_rows.h"

namespace vorn::gfx::test {
namespace {

using namespace vorn::testing::display_lists;

constexpr uint32_t target_width = 48;
// The random rectangles and backgrounds stay above this row; a plain
// rectangle fills the rows below it, so that every scene covers enough
// pixels to be drawn in bands when a pool is given.
constexpr uint32_t filled_from_row = 56;
// Random rectangles end at row 51 at the latest (35 + 16) and backgrounds at row 53 (23 + 30). If
// those ranges grew past row 56, the fill would draw over their pixels.
constexpr uint32_t target_height = filled_from_row + 88;

// Takes its choices one after another from a single generator, so adding, dropping or moving a
// draw shifts the choices after it for the same seed.
class RandomScene {
public:
    // `wide`: one-cycle rectangles 16 to 48 pixels wide over RGBA 16
    // textures up to 64 texels wide, the rows the vector paths draw.
    RandomScene(uint32_t seed, bool wide) : random_(seed), wide_(wide) {}

    // The target starts as noise and the whole memory is compared afterwards, so a pixel written
    // where none belongs shows up as well as a wrong colour.
    void build(Scene& s) {
        for (uint32_t i = 0; i < target_width * target_height; ++i) {
            s.image.put_u16(framebuffer_address + 2 * i, static_cast<uint16_t>(random_()));
        }
        // 0x800 bytes is the size of the largest texture, 64 by 16 texels of 2 bytes. The palette
        // at 0x400 lies inside the same block, so such a texture also takes palette bytes as
        // texels.
        for (uint32_t i = 0; i < 0x800; ++i) {
            s.image.put_u8(texture_address + i, static_cast<uint8_t>(random_()));
        }
        s.dl.color_image(direct(framebuffer_address), target_width);
        // 256 palette entries at TMEM word 256, from texture_address + 0x400.
        s.dl.texture_image(0, 2, 1, direct(texture_address + 0x400)).set_tile({.tile = 7, .tmem = 256});
        s.dl.load_palette(7, 0, 256);
        const int rects = 1 + below(4);
        for (int i = 0; i < rects; ++i) {
            if (!wide_ && below(6) == 0) {
                background(s);
            } else {
                rectangle(s);
            }
        }
        s.dl.other_modes(cycle_one | dither_none, 0).combine(combine_primitive).primitive(colour());
        s.dl.texture_rectangle({.y0 = filled_from_row, .x1 = target_width, .y1 = target_height});
        s.dl.end();
    }

private:
    // n must be above zero, as it is the divisor; results run from 0 to n - 1.
    int below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    Rgba colour() { return {below(256), below(256), below(256), chance(30) ? 255 : below(256)}; }

    // A texture of a random format loaded into TMEM at word 0 and described by tile 0.
    void texture(Scene& s, uint32_t& width) {
        static const uint32_t formats[][2] = {{0, 2}, {0, 3}, {3, 0}, {3, 1}, {3, 2}, {4, 0}, {4, 1}, {2, 0}, {2, 1}, {0, 1}};
        const auto& [format, size] = formats[wide_ ? 0 : below(chance(95) ? 9 : 10)];
        width = 4u << below(wide_ ? 5 : 3);
        const uint32_t height = 4u << below(3);
        // Row length in 64-bit TMEM words, rounded up: 8 texels of size 0 are 32 bits and take 1
        // word, 64 texels of size 2 are 1024 bits and take 16. With 16 rows the latter fills words
        // 0 to 255, right up to the palette at word 256.
        const uint32_t line = (width * (4u << size) + 63) / 64;
        s.dl.texture_image(format, size, width, direct(texture_address)).set_tile({.tile = 7, .format = format, .size = size, .line = line});
        s.dl.load_tile(7, 0, 0, width - 1, height - 1);
        // Gives no mask, the log2 of the extent (4 for 16 texels) or a free value from 0 to 6, so
        // masks smaller and larger than the texture both occur. countr_zero equals the log2 here
        // because the extents are powers of two.
        const auto mask = [&](uint32_t extent) {
            const int pick = below(4);
            return pick == 0 ? 0u : pick == 1 ? static_cast<uint32_t>(std::countr_zero(extent)) : static_cast<uint32_t>(below(7));
        };
        const auto shift = [&] { return chance(75) ? 0u : static_cast<uint32_t>(below(16)); };
        s.dl.set_tile({.tile = 0, .format = format, .size = size, .line = line, .palette = static_cast<uint32_t>(below(16)),
                       .cms = static_cast<uint32_t>(below(4)), .masks = mask(width), .shifts = shift(),
                       .cmt = static_cast<uint32_t>(below(4)), .maskt = mask(height), .shiftt = shift()});
        const double origin = chance(20) ? 0.5 : 0;
        s.dl.tile_size(0, origin, 0, width - 1, height - 1);
    }

    void modes(Scene& s, bool copy) {
        uint32_t high = copy ? cycle_copy : cycle_one;
        high |= static_cast<uint32_t>(chance(80) ? 2 + below(2) : below(2)) << 14;  // palette mode
        high |= (!copy && chance(50)) ? texture_filter : 0;
        static const uint32_t dithers[] = {dither_magic_square, dither_bayer, dither_none};
        high |= chance(4) ? dither_noise : dithers[below(3)];
        uint32_t low = 0;
        low |= chance(25) ? alpha_compare : 0;
        low |= chance(3) ? dithered_alpha : 0;
        low |= chance(20) ? coverage_times_alpha : 0;
        if (chance(40)) {
            low |= blender(static_cast<uint32_t>(below(4)), static_cast<uint32_t>(below(4)), static_cast<uint32_t>(below(4)),
                           static_cast<uint32_t>(below(4)));
        }
        s.dl.other_modes(high, low);
        // Colour codes that refuse nothing most of the time; any code now and then.
        static const int a_codes[] = {1, 2, 3, 4, 5, 6, 8, 15}, b_codes[] = {1, 2, 3, 4, 5, 9, 15},
                         c_codes[] = {1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 16, 31}, d_codes[] = {1, 2, 3, 4, 5, 6, 7},
                         alpha_codes[] = {1, 2, 3, 4, 5, 6, 7}, alpha_c_codes[] = {1, 2, 3, 4, 5, 7};
        // One pick in twenty ignores the list and takes a code from 0 to any - 1. With eight picks
        // per combiner, about a third of the random combiners hold at least one such free pick (1
        // - 0.95^8 = 0.34).
        const auto pick = [&](const auto& codes, int any) {
            return static_cast<uint32_t>(chance(5) ? below(any) : codes[below(static_cast<int>(std::size(codes)))]);
        };
        s.dl.combine(chance(10) ? combine_primitive
                                : one_cycle_combine(pick(a_codes, 16), pick(b_codes, 16), pick(c_codes, 32),
                                                    pick(d_codes, 8), pick(alpha_codes, 8), pick(alpha_codes, 8),
                                                    pick(alpha_c_codes, 8), pick(alpha_codes, 8)));
        s.dl.primitive(colour()).environment(colour()).blend(colour()).fog(colour());
    }

    void rectangle(Scene& s) {
        const bool copy = !wide_ && chance(35);
        uint32_t width;
        texture(s, width);
        modes(s, copy);
        // x runs from -4 to 51 and is clamped to 0 below, so some rectangles start on the left
        // edge while others cross or miss the right edge at 48.
        const double x = below(56) - 4, y = below(40) - 4;
        const double w = wide_ ? 16 + below(33) : 1 + below(24), h = 1 + below(16);
        TextureRectangle rect{.x0 = std::max(x, 0.0), .y0 = std::max(y, 0.0), .x1 = std::max(x, 0.0) + w,
                              .y1 = std::max(y, 0.0) + h, .s = below(64) / 4.0 - 4, .t = below(64) / 4.0 - 4,
                              .dsdx = below(97) / 16.0 - 2, .dtdy = below(97) / 16.0 - 2, .flip = chance(20)};
        // A copy rectangle includes its end pixel: x0 of 10 with a width of 16 ends at 25.75 and
        // covers pixels 10 to 25. dsdx counts texels per four pixels in this mode, hence the
        // factor 4.
        if (copy) {
            rect.x1 -= 0.25;
            rect.y1 -= 0.25;
            rect.dsdx *= 4;
        }
        s.dl.texture_rectangle(rect);
    }

    void background(Scene& s) {
        const bool copy = chance(50);
        modes(s, copy);
        static const uint32_t formats[][2] = {{0, 2}, {2, 1}, {2, 0}, {3, 1}, {4, 0}};
        const auto& [format, size] = formats[below(5)];
        // The backgrounds of a scene share four slots, 64 bytes apart. The list is interpreted
        // after build returns, so when two backgrounds pick the same slot, both commands find the
        // object written last.
        const uint32_t object = object_address + 64 * static_cast<uint32_t>(below(4));
        write_background_object(s.image, object,
                                {.image_x = below(64) / 8.0, .image_y = below(64) / 8.0, .image_w = 4u + below(12),
                                 .image_h = 4u + below(12), .frame_x = below(48) - 8.0, .frame_y = below(32) - 8.0,
                                 .frame_w = 1.0 + below(40), .frame_h = 1.0 + below(30), .image = direct(texture_address),
                                 .format = format, .size = size, .palette = static_cast<uint32_t>(below(16)),
                                 .scale_w = 0.25 + below(16) / 8.0, .scale_h = 0.25 + below(16) / 8.0});
        if (copy) {
            s.dl.background_copy(direct(object));
        } else {
            s.dl.background(direct(object));
        }
    }

    std::mt19937 random_;
    bool wide_;
};

// An empty result means the drawing finished, otherwise it is the message. Exceptions not derived
// from runtime_error pass through and fail the test.
std::string refusal_of(const std::function<void()>& draw) {
    try {
        draw();
        return "";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

// Rectangles set up within draw on `path`.
class VectorPathScope {
public:
    // The old path is saved before the new one is set, and the destructor puts it back even when
    // an ASSERT returns early from the test body.
    explicit VectorPathScope(VectorPath path) : before_(vector_path()) { use_vector_path(path); }
    ~VectorPathScope() { use_vector_path(before_); }

private:
    VectorPath before_;
};

TEST(RasterReference, RandomScenesDrawAsThePerPixelRulesSay) {
    // Asks glibc to keep blocks below 64 MiB on the heap and up to 256 MiB of freed memory at its
    // top, so that one scene's large buffers can be reused for the next. The settings apply to the
    // whole process.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    RasterPool pool(3);
    for (const bool wide : {false, true}) {
        const uint32_t scenes = (sanitized_build ? 20 : 400) / (wide ? 2 : 1);
        for (const VectorPath path : {VectorPath::sse2, VectorPath::avx2}) {
            if (!vector_path_available(path)) {
                continue;
            }
            const VectorPathScope scope(path);
            const std::string what = std::string(wide ? "wide rows" : "any scene") +
                                     (path == VectorPath::avx2 ? " on AVX2" : " on SSE2");
            int drawn = 0, refused = 0;
            for (uint32_t seed = 0; seed < scenes; ++seed) {
                Scene scene;
                RandomScene(seed, wide).build(scene);
                DrawList list;
                if (!refusal_of([&] { list = scene.interpret(); }).empty()) {
                    continue;
                }
                std::vector<uint8_t> expected;
                const std::string expected_refusal = refusal_of([&] { expected = reference_render(list); });
                // With a single band, the pooled run would repeat the run without a pool and show
                // nothing about bands.
                ASSERT_GT(band_count(list, pool.helpers()), 1u) << what << ", seed " << seed << " is not drawn in bands";
                for (RasterPool* used : {static_cast<RasterPool*>(nullptr), &pool}) {
                    RenderOutput output;
                    const std::string refusal = refusal_of([&] { output = render_software(list, {}, used); });
                    // The message text is compared too, so both renderers must word a refusal
                    // alike.
                    ASSERT_EQ(refusal, expected_refusal) << what << ", seed " << seed;
                    if (refusal.empty()) {
                        // Comparing inside ASSERT_TRUE keeps gtest from printing both buffers when
                        // they differ.
                        ASSERT_TRUE(output.rdram == expected)
                            << what << ", seed " << seed << (used ? " in bands" : " on one band");
                    }
                }
                (expected_refusal.empty() ? drawn : refused) += 1;
            }
            std::printf("VORN raster reference, %s: %d scenes drawn, %d refused alike\n", what.c_str(), drawn, refused);
            // Of 400 scenes at least 201 must be drawn. Lists the interpreter refused were skipped
            // uncounted above, yet they still weigh against this limit.
            EXPECT_GT(drawn, static_cast<int>(scenes / 2)) << what;
        }
    }
}

}  // namespace
}  // namespace vorn::gfx::test
