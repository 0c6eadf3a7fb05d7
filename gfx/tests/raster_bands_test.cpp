// Band rendering: the same bytes, pixel counts and ranges however many
// helpers draw; the band split; rows outside a band; the failure reported
// whatever the timing; the service callback; the raster pool's lifetime;
// and the RGBA export of a colour image.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "gfx/rasterizer.h"
#include "gfx/tests/support/golden_scenes.h"

namespace vorn::gfx::test {
namespace {

using namespace vorn::testing::display_lists;

void expect_same_render(const RenderOutput& expected, const RenderOutput& actual, const std::string& what) {
    EXPECT_TRUE(actual.rdram == expected.rdram) << what;
    EXPECT_EQ(actual.pixels_written, expected.pixels_written) << what;
    EXPECT_EQ(actual.writes, expected.writes) << what;
}

TEST(Bands, EveryGoldenSceneRendersAlikeWithAnyNumberOfHelpers) {
    for (const GoldenScene& golden : golden_scenes()) {
        Scene scene;
        golden.build(scene);
        const DrawList list = scene.interpret();
        ASSERT_GT(band_count(list, 1), 1u) << golden.name << " is not drawn in bands";
        const RenderOutput alone = render_software(list, {}, nullptr);
        for (unsigned helpers = 0; helpers <= 7; ++helpers) {
            RasterPool pool(helpers);
            expect_same_render(alone, render_software(list, {}, &pool),
                               std::string(golden.name) + " with " + std::to_string(helpers) + " helpers");
        }
    }
}

// A one-cycle primitive rectangle of w x h pixels on a target at `address`.
DrawList rectangle_list(uint32_t address, uint32_t width, double w, double h) {
    Scene scene;
    scene.dl.color_image(direct(address), width).other_modes(cycle_one | dither_none, 0);
    scene.dl.combine(combine_primitive).texture_rectangle({.x1 = w, .y1 = h}).end();
    return scene.interpret();
}

TEST(Bands, FourBandsPerThreadFromFourThousandNinetySixPixelsOnEvenTargets) {
    const DrawList large = rectangle_list(framebuffer_address, 64, 64, 64);
    EXPECT_EQ(band_count(large, 0), 1u);
    EXPECT_EQ(band_count(large, 2), 12u);
    EXPECT_EQ(band_count(large, 3), 16u);
    EXPECT_EQ(band_count(rectangle_list(framebuffer_address, 64, 64, 64), 7), 32u);
    EXPECT_EQ(band_count(rectangle_list(framebuffer_address, 1024, 819, 5), 3), 1u) << "4095 pixels";
    EXPECT_EQ(band_count(rectangle_list(framebuffer_address, 1024, 512, 8), 3), 16u) << "4096 pixels";
    EXPECT_EQ(band_count(rectangle_list(framebuffer_address + 1, 64, 64, 64), 3), 1u) << "odd target";
}

TEST(Bands, TouchingRectanglesGiveOneRange) {
    Scene scene;
    scene.dl.color_image(direct(framebuffer_address), 64).other_modes(cycle_one | dither_none, 0);
    scene.dl.combine(combine_primitive).texture_rectangle({.x1 = 64, .y1 = 40});
    scene.dl.texture_rectangle({.y0 = 40, .x1 = 64, .y1 = 80}).texture_rectangle({.x0 = 70, .x1 = 72, .y1 = 1}).end();
    RasterPool pool(3);
    for (RasterPool* used : {static_cast<RasterPool*>(nullptr), &pool}) {
        const RenderOutput output = scene.render(used);
        EXPECT_EQ(output.writes, (std::vector<WriteRange>{{framebuffer_address, 64 * 80 * 2}}));
        EXPECT_EQ(output.pixels_written, 64u * 80u);
    }
}

TEST(Bands, RowsOutsideABandAreLeftToTheBandsThatOwnThem) {
    // A 16-pixel target, a full-width rectangle over rows 0 to 9, and a band
    // from the middle of row 3 to the middle of row 6.
    const DrawList list = rectangle_list(framebuffer_address, 16, 16, 10);
    RenderOutput output;
    output.rdram = list.rdram;
    BandResult band;
    band.start = framebuffer_address + 3 * 32 + 6;
    band.end = framebuffer_address + 6 * 32 + 10;
    std::atomic<uint32_t> first_failure{no_failure};
    rasterize_band(list, output, band, nullptr, first_failure);
    EXPECT_FALSE(band.error);
    EXPECT_EQ(band.writes, (std::vector<WriteRange>{{static_cast<uint32_t>(band.start), 3 * 32 + 4}}));
    EXPECT_EQ(band.pixels, (3u * 32 + 4) / 2);
    for (uint32_t a = framebuffer_address; a < framebuffer_address + 10 * 32; ++a) {
        const bool inside = a >= band.start && a < band.end;
        EXPECT_EQ(output.rdram[a] != 0, inside) << "byte " << a - framebuffer_address;
    }
}

// Rectangles 0 to 7 on a 64 x 64 target at `address`: full-width rows, each
// 8 rows high; `failing` of them refused as given.
struct Failure {
    uint32_t rect;
    enum { setup, lower_rows, upper_and_lower_rows } kind;
};

DrawList failing_list(std::initializer_list<Failure> failures) {
    Scene scene;
    // Texels: red in rows 0 to 3, alpha only in rows 4 to 7.
    std::vector<uint32_t> texels;
    for (uint32_t i = 0; i < 64; ++i) {
        texels.push_back(i < 32 ? 0xF800 : 0x0001);
    }
    scene.image.write_texels(texture_address, 2, texels);
    scene.dl.color_image(direct(framebuffer_address), 64).texture_image(0, 2, 8, direct(texture_address));
    scene.dl.set_tile({.tile = 7, .line = 2}).load_tile(7, 0, 0, 7, 7).set_tile({.tile = 0, .line = 2, .cms = 2, .cmt = 2});
    scene.dl.tile_size(0, 0, 0, 7, 7);
    for (uint32_t i = 0; i < 8; ++i) {
        uint32_t low = 0;
        uint64_t combine = combine_primitive;
        for (const Failure& failure : failures) {
            if (failure.rect != i) {
                continue;
            }
            if (failure.kind == Failure::setup) {
                low = 0x10;  // depth compare
            } else if (failure.kind == Failure::lower_rows) {
                // Alpha from the texel times an unimplemented factor: only texels with alpha.
                combine = one_cycle_combine(15, 15, 31, 3, 0, 7, 1, 7);
            } else {
                // Red texels need a key centre, alpha texels an alpha input.
                combine = one_cycle_combine(7, 6, 1, 4, 0, 7, 1, 7);
            }
        }
        scene.dl.other_modes(cycle_one | dither_none, low).combine(combine);
        scene.dl.texture_rectangle({.y0 = 8.0 * i, .x1 = 64, .y1 = 8.0 * i + 8});
    }
    scene.dl.end();
    return scene.interpret();
}

std::string failure_of(const DrawList& list, RasterPool* pool) {
    try {
        render_software(list, {}, pool);
        return "rendered";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

// Renders of each failing list with a pool: VORN_BAND_REPEATS, by default
// 200 (20 in sanitizer builds).
int band_repeats() {
    const char* text = std::getenv("VORN_BAND_REPEATS");
    return text != nullptr ? std::max(1, std::atoi(text)) : sanitized_build ? 20 : 200;
}

TEST(Bands, TheReportedFailureDoesNotDependOnTiming) {
    struct Case {
        std::initializer_list<Failure> failures;
        const char* message;
    };
    const Case cases[] = {
        // A pixel failure of rectangle 6 (in its lower rows only) beats the set-up failure of 7.
        {{{6, Failure::lower_rows}, {7, Failure::setup}}, "Unimplemented alpha LOD/combined input"},
        // A set-up failure of 3 beats pixel failures of 3's successors.
        {{{3, Failure::setup}, {4, Failure::upper_and_lower_rows}}, "Depth comparison/update needs new evidence"},
        // One rectangle failing differently in several bands: the lowest band's failure.
        {{{5, Failure::upper_and_lower_rows}}, "Combiner depends on unimplemented key center/K4 input"},
    };
    RasterPool pool(3);
    for (const Case& c : cases) {
        const DrawList list = failing_list(c.failures);
        ASSERT_EQ(band_count(list, 3), 16u);
        EXPECT_EQ(failure_of(list, nullptr), c.message);
        for (int run = 0; run < band_repeats(); ++run) {
            ASSERT_EQ(failure_of(list, &pool), c.message) << "run " << run;
        }
    }
}

TEST(Bands, SetUpFailuresHitEvenRectanglesWithoutPixelsInTheBand) {
    Scene scene;
    scene.dl.color_image(direct(framebuffer_address), 64).other_modes(cycle_one | dither_none, 0x20);
    scene.dl.combine(combine_primitive).texture_rectangle({.x0 = 10, .x1 = 10, .y1 = 4}).end();
    EXPECT_EQ(scene.refusal(), "accepted");
    try {
        scene.render();
        ADD_FAILURE() << "rendered";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Depth comparison/update needs new evidence");
    }
    // A band far from every pixel records it too, at the rectangle's index.
    const DrawList list = scene.interpret();
    RenderOutput output;
    output.rdram = list.rdram;
    BandResult band;
    band.start = 0x700000;
    std::atomic<uint32_t> first_failure{no_failure};
    rasterize_band(list, output, band, nullptr, first_failure);
    ASSERT_TRUE(band.error);
    EXPECT_EQ(band.error_stage, 0u);
    EXPECT_EQ(band.error_rect, 0u);
    EXPECT_EQ(band.error_start, 0x700000u);
    EXPECT_EQ(first_failure.load(), 0u);
}

TEST(Bands, OnOneBandTheServiceRunsBeforeEachRectangleAndEveryThirtyTwoRows) {
    Scene scene;
    scene.dl.color_image(direct(framebuffer_address), 16).other_modes(cycle_one | dither_none, 0);
    scene.dl.combine(combine_primitive).texture_rectangle({.x1 = 16, .y1 = 70});
    scene.dl.texture_rectangle({.x1 = 2, .y1 = 10}).texture_rectangle({.y0 = 10, .x1 = 2, .y1 = 10}).end();
    int served = 0;
    RasterPool pool(3);
    const RenderOutput output = scene.render(&pool, [&] { ++served; });
    EXPECT_EQ(output.pixels_written, 16u * 70 + 20);
    // 1 + rows 0, 32 and 64; 1 + row 0; 1 for the empty one.
    EXPECT_EQ(served, 4 + 2 + 1);
}

TEST(Bands, AServiceCallbackThatThrowsLeavesNoHelperDrawing) {
    // Every call from the fourth on throws: while the caller takes bands or
    // while it waits for the helpers, depending on timing.
    Scene scene;
    golden_scenes().back().build(scene);
    const DrawList list = scene.interpret();
    const RenderOutput expected = render_software(list, {}, nullptr);
    RasterPool pool(3);
    for (int throw_at = 1; throw_at <= 12; ++throw_at) {
        int calls = 0;
        const auto service = [&] {
            if (++calls >= throw_at) {
                throw std::logic_error("quit");
            }
        };
        try {
            // The output is destroyed while unwinding; a helper still drawing
            // into it would be a use after free.
            render_software(list, service, &pool);
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "quit");
        }
        expect_same_render(expected, render_software(list, {}, &pool), "after a throw at call " + std::to_string(throw_at));
    }
}

TEST(RasterPool, WaitingWithAServiceCallsItWhileHelpersWork) {
    RasterPool pool(2);
    std::atomic<bool> release{false};
    const std::function<void(unsigned)> job = [&](unsigned) {
        while (!release.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    pool.post(job, 2);
    int served = 0;
    pool.wait_helpers([&] {
        if (++served == 5) {
            release = true;
        }
    });
    EXPECT_GE(served, 5);
    // A throwing service leaves the helpers working; a wait without one ends with them.
    release = false;
    pool.post(job, 2);
    EXPECT_THROW(pool.wait_helpers([] { throw std::logic_error("quit"); }), std::logic_error);
    release = true;
    pool.wait_helpers({});
}

TEST(RasterPool, HelpersLeaveTwoHardwareThreadsFreeAndAreAtMostThree) {
    const unsigned expected[] = {0, 0, 0, 1, 2, 3, 3, 3, 3};  // for 0 to 8 hardware threads
    for (unsigned threads = 0; threads < std::size(expected); ++threads) {
        EXPECT_EQ(RasterPool::helpers_for(threads), expected[threads]) << threads << " hardware threads";
    }
    EXPECT_EQ(RasterPool::helpers_for(64), 3u);
    EXPECT_EQ(RasterPool::default_helpers(), RasterPool::helpers_for(std::thread::hardware_concurrency()));
}

// How fast it stops is bench_raster's BM_PoolStartAndStop.
TEST(RasterPool, APoolWithoutAJobStops) {
    RasterPool pool(7);
    EXPECT_EQ(pool.helpers(), 7u);
}

TEST(Export, DecodesRgba16AndRefusesUnboundedTargets) {
    MemoryImage image;
    image.put_u16(0x1000, 0xF801);
    image.put_u16(0x1002, 0x07C0);
    EXPECT_EQ(export_rgba16_target(image.view(), {0x1000, 2, 0, 2}, 1), (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 0}));
    struct Case {
        ColorTarget target;
        unsigned rows;
        const char* message;
    };
    const Case cases[] = {
        {{0x1000, 2, 0, 2}, 0, "Only bounded RGBA16 target export is supported"},
        {{0x1000, 2, 0, 2}, 1025, "Only bounded RGBA16 target export is supported"},
        {{0x1000, 2, 0, 3}, 1, "Only bounded RGBA16 target export is supported"},
        {{0x1000, 0, 0, 2}, 1, "Only bounded RGBA16 target export is supported"},
        {{0x1000, 1025, 0, 2}, 1, "Only bounded RGBA16 target export is supported"},
        {{0x1000, 2, 2, 2}, 1, "Only bounded RGBA16 target export is supported"},
        {{0x7FFFFC, 2, 0, 2}, 2, "Texture read outside RDRAM"},
        {{0x7FFFFF, 1, 0, 2}, 1, "Texture read outside RDRAM"},
    };
    for (const Case& c : cases) {
        try {
            export_rgba16_target(image.view(), c.target, c.rows);
            ADD_FAILURE() << c.target.address << " " << c.rows << " exported";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    EXPECT_EQ(export_rgba16_target(image.view(), {0x7FFFFC, 2, 0, 2}, 1).size(), 8u);
    EXPECT_EQ(export_rgba16_target(image.view(), {0, 1024, 0, 2}, 1024).size(), 1024u * 1024 * 4);
}

}  // namespace
}  // namespace vorn::gfx::test
