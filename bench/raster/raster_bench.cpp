// The software rasterizer beside its baselines, in one run:
// - fill rates on one thread (a 320 x 240 rectangle drawn by rasterize_band
//   into a prepared image) for a primitive fill, a copy-mode RGBA16 blit, a
//   copy-mode CI4 blit with alpha compare, one-cycle texel x environment and
//   one-cycle filtered with force blend and dither; sprites per second at
//   8 x 8 and 16 x 16;
// - baselines: a memset of the same 16-bit framebuffer, a plain per-pixel
//   loop that samples a linear RGBA16 texture with the rectangle's steps and
//   stores the big-endian word, and a memcpy of the 8 MiB image;
// - the demo cartridge's frame through render_software on one thread, which
//   includes the image copy every render makes;
// - band scaling: a 640 x 480 frame of three full filtered, blended layers
//   with 0, 1, 3 and 7 helpers;
// - a pool of 7 helpers made and stopped without a job, beside starting and
//   joining 7 plain threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "gfx/display_list_interpreter.h"
#include "gfx/rasterizer.h"
#include "gfx/render_software.h"
#include "testing/display_lists/display_list_writer.h"

namespace {

using namespace vorn::testing::display_lists;
using vorn::gfx::DrawList;
using vorn::gfx::RenderOutput;

// The regions are spaced so that they do not overlap. The largest framebuffer here, 640 x 480 at
// two bytes a pixel, is 0x96000 bytes and ends at 0x296000, below the textures.
constexpr uint32_t list_address = 0x100000;
constexpr uint32_t framebuffer_address = 0x200000;
constexpr uint32_t texture_address = 0x300000;
constexpr uint32_t frame_width = 320;
constexpr uint32_t frame_height = 240;
constexpr uint32_t frame_pixels = frame_width * frame_height;

// 32 x 32 RGBA16 texels of a gradient with every alpha bit set.
std::vector<uint32_t> gradient_texels() {
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            texels.push_back(rgba16(static_cast<int>(x * 8), static_cast<int>(y * 8), 128, 1));
        }
    }
    return texels;
}

// Loads a 32 x 32 texture into tile 0, wrapping in both axes.
void load_32x32(DisplayListWriter& dl, uint32_t format, uint32_t size, uint32_t address) {
    // The row length in 64-bit words, rounded up. Size 2 is 16 bits a texel: 32 * 16 = 512 bits, 8
    // words. Size 0 is 4 bits: 128 bits, 2 words.
    const uint32_t line = (32 * (4u << size) + 63) / 64;
    // Tile 7 serves only for loading and tile 0 for drawing. Both need the same line value, or the
    // rows would be read back at another stride than they were stored with.
    dl.texture_image(format, size, 32, direct(address)).set_tile({.tile = 7, .format = format, .size = size, .line = line});
    dl.load_tile(7, 0, 0, 31, 31);
    // A mask of 5 keeps five coordinate bits, so texel 32 wraps to 0. Rectangles wider than the
    // texture rely on this.
    dl.set_tile({.tile = 0, .format = format, .size = size, .line = line, .masks = 5, .maskt = 5});
    dl.tile_size(0, 0, 0, 31, 31);
}

// Each value selects a case in mode_list and is registered under its own name with BM_Fill.
enum class Mode { primitive, copy_rgba16, copy_ci4_alpha, texel_times_env, filtered_blended };

// A list drawing one 320 x 240 rectangle in the given mode.
DrawList mode_list(Mode mode) {
    MemoryImage image;
    image.write_texels(texture_address, 2, gradient_texels());
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        // Neighbouring texels differ by 7 modulo 16, and each row starts one index later than the
        // last, since 32 * 7 is a multiple of 16: i = 32 gives 225 & 15 = 1.
        indices.push_back((i * 7 + i / 32) & 15);
    }
    image.write_texels(texture_address + 0x1000, 0, indices);
    std::vector<uint16_t> palette;
    for (int i = 0; i < 16; ++i) {
        // Entries 0, 3, 6, 9, 12 and 15 have a clear alpha bit, so the alpha compare meets texels
        // of both kinds.
        palette.push_back(rgba16(i * 16, 255 - i * 16, 80, i % 3 != 0));
    }
    image.write_halfwords(texture_address + 0x2000, palette);

    DisplayListWriter dl(image, list_address);
    dl.color_image(direct(framebuffer_address), frame_width);
    // Copy mode takes four pixels per step, so a dsdx of 4 advances one texel per pixel. Its right
    // and bottom edges are inclusive, hence 319.75 and 239.75 to cover exactly 320 x 240.
    const TextureRectangle copy{.x1 = frame_width - 0.25, .y1 = frame_height - 0.25, .dsdx = 4};
    // Fractional starts and steps keep the sample points off the texel grid, so filtering has real
    // weights to work with. Across the width s advances 320 * 0.37 = 118.4 texels, wrapping
    // several times.
    const TextureRectangle scaled{.x1 = frame_width, .y1 = frame_height, .s = 0.3, .t = 0.7, .dsdx = 0.37, .dtdy = 0.41};
    switch (mode) {
    case Mode::primitive:
        dl.other_modes(cycle_one | dither_none, 0).combine(combine_primitive).primitive({200, 100, 50, 255});
        dl.texture_rectangle({.x1 = frame_width, .y1 = frame_height});
        break;
    case Mode::copy_rgba16:
        load_32x32(dl, 0, 2, texture_address);
        dl.other_modes(cycle_copy, 0).texture_rectangle(copy);
        break;
    case Mode::copy_ci4_alpha:
        // The palette goes to word 256, the upper half of texture memory, where colour-indexed
        // lookups read it. The 32 x 32 CI4 texels take only 32 * 2 = 64 words, so loading them
        // next does not disturb it.
        dl.texture_image(0, 2, 1, direct(texture_address + 0x2000)).set_tile({.tile = 7, .tmem = 256}).load_palette(7, 0, 16);
        load_32x32(dl, 2, 0, texture_address + 0x1000);
        dl.other_modes(cycle_copy | othermode_tlut_rgba16, alpha_compare).texture_rectangle(copy);
        break;
    case Mode::texel_times_env:
        load_32x32(dl, 0, 2, texture_address);
        dl.other_modes(cycle_one | dither_none, 0).combine(one_cycle_combine(1, 15, 5, 7, 1, 7, 5, 7));
        dl.environment({255, 200, 100, 255}).texture_rectangle(scaled);
        break;
    case Mode::filtered_blended:
        load_32x32(dl, 0, 2, texture_address);
        dl.other_modes(cycle_one | texture_filter | dither_magic_square, blender(0, 0, 1, 0));
        dl.combine(one_cycle_combine(1, 15, 5, 7, 1, 7, 5, 7)).environment({255, 200, 100, 160});
        dl.texture_rectangle(scaled);
        break;
    }
    dl.end();
    return vorn::gfx::interpret_display_list(image.view(), list_address, {});
}

benchmark::Counter pixel_rate(benchmark::State& state, uint64_t pixels_per_iteration) {
    // kIsRate divides by the elapsed time. 1000 iterations of 76800 pixels in 0.1 s are 76.8
    // million pixels, shown as 768.
    return benchmark::Counter(static_cast<double>(pixels_per_iteration * state.iterations()) / 1e6,
                              benchmark::Counter::kIsRate);
}

// Draws the list's rectangles into a prepared image, one unbounded band.
void draw_list(benchmark::State& state, const DrawList& list, uint64_t pixels_per_iteration) {
    RenderOutput output;
    // Copied once before the loop, so the timing leaves the image copy out. Later iterations draw
    // over the result of earlier ones.
    output.rdram = list.rdram;
    for (auto _ : state) {
        vorn::gfx::BandResult band;
        // The band result and the failure marker are made anew for each pass, so no pass starts
        // with state from the one before.
        std::atomic<uint32_t> first_failure{vorn::gfx::no_failure};
        vorn::gfx::rasterize_band(list, output, band, nullptr, first_failure);
        if (band.error) {
            state.SkipWithError("the list was refused");
            break;
        }
        benchmark::DoNotOptimize(output.rdram.data());
    }
    state.counters["Mpx/s"] = pixel_rate(state, pixels_per_iteration);
}

// The list is built as an argument, before draw_list enters its timed loop, so writing and
// interpreting it cost nothing in the result.
void BM_Fill(benchmark::State& state, Mode mode) { draw_list(state, mode_list(mode), frame_pixels); }
BENCHMARK_CAPTURE(BM_Fill, primitive, Mode::primitive);
BENCHMARK_CAPTURE(BM_Fill, copy_rgba16, Mode::copy_rgba16);
BENCHMARK_CAPTURE(BM_Fill, copy_ci4_alpha_compare, Mode::copy_ci4_alpha);
BENCHMARK_CAPTURE(BM_Fill, texel_times_env, Mode::texel_times_env);
BENCHMARK_CAPTURE(BM_Fill, filtered_blended_dithered, Mode::filtered_blended);

// 300 sprites of the given size with alpha compare, copy mode.
void BM_Sprites(benchmark::State& state) {
    const auto size = static_cast<double>(state.range(0));
    constexpr int sprites = 300;
    MemoryImage image;
    image.write_texels(texture_address, 2, gradient_texels());
    DisplayListWriter dl(image, list_address);
    dl.color_image(direct(framebuffer_address), frame_width);
    load_32x32(dl, 0, 2, texture_address);
    dl.other_modes(cycle_copy, alpha_compare);
    for (int i = 0; i < sprites; ++i) {
        // Scatters the sprites while keeping them whole: x is at most 299 and y at most 219, so
        // even a 16 x 16 sprite ends by 315 and 235, inside the 320 x 240 frame. Sprite 10 lands
        // at x = 70, y = 90.
        const double x = (i * 37) % 300, y = (i * 53) % 220;
        dl.texture_rectangle({.x0 = x, .y0 = y, .x1 = x + size - 0.25, .y1 = y + size - 0.25, .dsdx = 4});
    }
    dl.end();
    const DrawList list = vorn::gfx::interpret_display_list(image.view(), list_address, {});
    // Every texel has its alpha bit set, so the full area counts as drawn: 300 * 8 * 8 = 19200
    // pixels, or 76800 at size 16, the same as one full frame.
    draw_list(state, list, static_cast<uint64_t>(sprites * size * size));
    // Has to follow draw_list, because the iteration count is known only once the loop has run.
    state.counters["sprites/s"] =
        benchmark::Counter(static_cast<double>(sprites * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Sprites)->Arg(8)->Arg(16);

void BM_BaselineMemset(benchmark::State& state) {
    std::vector<uint8_t> framebuffer(frame_pixels * 2);
    for (auto _ : state) {
        std::memset(framebuffer.data(), 0x5A, framebuffer.size());
        benchmark::DoNotOptimize(framebuffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["Mpx/s"] = pixel_rate(state, frame_pixels);
}
BENCHMARK(BM_BaselineMemset);

// The rectangle's steps (one texel per pixel, known only at run time) over
// a linear 32 x 32 RGBA16 texture, one big-endian word per pixel.
void BM_BaselinePlainLoop(benchmark::State& state) {
    std::vector<uint16_t> texture;
    for (uint32_t texel : gradient_texels()) {
        texture.push_back(static_cast<uint16_t>(texel));
    }
    std::vector<uint8_t> framebuffer(frame_pixels * 2);
    // 1024 is one texel with ten fraction bits, which the two shifts by 5 remove. For x = 33:
    // 33792 >> 5 = 1056, >> 5 = 33, and & 31 wraps it to texel 1.
    int32_t dsdx = 1024, dtdy = 1024;
    benchmark::DoNotOptimize(dsdx);
    benchmark::DoNotOptimize(dtdy);
    for (auto _ : state) {
        uint8_t* out = framebuffer.data();
        for (int32_t y = 0; y < static_cast<int32_t>(frame_height); ++y) {
            const uint16_t* row = texture.data() + ((((y * dtdy) >> 5) >> 5) & 31) * 32;
            for (int32_t x = 0; x < static_cast<int32_t>(frame_width); ++x) {
                const uint16_t texel = row[(((x * dsdx) >> 5) >> 5) & 31];
                out[0] = static_cast<uint8_t>(texel >> 8);
                out[1] = static_cast<uint8_t>(texel);
                out += 2;
            }
        }
        benchmark::DoNotOptimize(framebuffer.data());
        benchmark::ClobberMemory();
    }
    state.counters["Mpx/s"] = pixel_rate(state, frame_pixels);
}
BENCHMARK(BM_BaselinePlainLoop);

void BM_BaselineMemcpy8MiB(benchmark::State& state) {
    // Filling the source with ones writes to its pages, so the loop reads real memory and not
    // untouched zero pages.
    std::vector<uint8_t> from(vorn::gfx::rdram_image_bytes, 1);
    std::vector<uint8_t> to(vorn::gfx::rdram_image_bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BaselineMemcpy8MiB)->Unit(benchmark::kMillisecond);

// The demo cartridge's frame: a dithered fill, a 32 x 32 logo, a strip of
// colour-indexed tiles, a sprite and two numbers in 8 x 8 digits.
DrawList demo_frame() {
    MemoryImage image;
    image.write_texels(texture_address, 2, gradient_texels());
    std::vector<uint32_t> tiles, font;
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        // Blocks of 4 x 4 texels share an index, which grows by one per block to the right and per
        // block down: i = 132 is column 4, row 4 and gives 1 + 1 = 2.
        tiles.push_back(((i % 32) / 4 + i / 128) & 15);
    }
    for (uint32_t i = 0; i < 80 * 8; ++i) {
        font.push_back((i * 2654435761u >> 7) & 1 ? 15 : 0);
    }
    image.write_texels(texture_address + 0x1000, 0, tiles);
    // At two indices a byte the tiles fill 0x200 bytes from 0x1000 and the font 0x140 bytes from
    // 0x1400, so neither reaches the next block.
    image.write_texels(texture_address + 0x1400, 0, font);
    std::vector<uint16_t> palette;
    for (int i = 0; i < 16; ++i) {
        palette.push_back(rgba16(i * 16, i * 16, i * 16, 1));
    }
    image.write_halfwords(texture_address + 0x2000, palette);

    DisplayListWriter dl(image, list_address);
    dl.color_image(direct(framebuffer_address), frame_width).scissor(0, 0, frame_width, frame_height);
    dl.other_modes(cycle_one, 0).combine(combine_primitive).primitive({16, 40, 96, 255});
    dl.texture_rectangle({.x1 = frame_width, .y1 = frame_height});
    dl.other_modes(cycle_copy, 0).combine(0xFC121824FF33FFFFull);
    load_32x32(dl, 0, 2, texture_address);
    dl.texture_rectangle({.x0 = 16, .y0 = 16, .x1 = 47.75, .y1 = 47.75, .dsdx = 4});
    dl.other_modes(cycle_copy | othermode_tlut_rgba16, 0);
    dl.texture_image(0, 2, 1, direct(texture_address + 0x2000)).set_tile({.tile = 7, .tmem = 256}).load_palette(7, 0, 16);
    load_32x32(dl, 2, 0, texture_address + 0x1000);
    // The strip crosses the whole width, so its 32 texels repeat ten times through tile 0's wrap.
    // Starting at s = 3 shifts the pattern, as a scrolled strip would be.
    dl.texture_rectangle({.y0 = 200, .x1 = frame_width - 0.25, .y1 = 231.75, .s = 3, .dsdx = 4});
    dl.other_modes(cycle_copy, 0);
    // Tile 0 describes the CI4 strip at this point, so the RGBA16 texture has to be loaded again
    // before the sprite is drawn.
    load_32x32(dl, 0, 2, texture_address);
    dl.texture_rectangle({.x0 = 152, .y0 = 112, .x1 = 167.75, .y1 = 127.75, .dsdx = 4});
    // A font row is 80 texels of 4 bits, 320 bits, which makes the line value 5.
    dl.texture_image(4, 0, 80, direct(texture_address + 0x1400)).set_tile({.tile = 7, .format = 4, .size = 0, .line = 5});
    dl.load_tile(7, 0, 0, 79, 7).set_tile({.tile = 0, .format = 4, .size = 0, .line = 5}).tile_size(0, 0, 0, 79, 7);
    for (int digit = 0; digit < 5; ++digit) {
        const double x = 64 + 9 * digit;
        // Each glyph is 8 texels wide, so s = 8 * digit selects it. The second number starts three
        // glyphs on and ends at glyph 7, texels 56 to 63, still inside the 80-texel font.
        dl.texture_rectangle({.x0 = x, .y0 = 24, .x1 = x + 7.75, .y1 = 31.75, .s = 8.0 * digit, .dsdx = 4});
        dl.texture_rectangle({.x0 = x, .y0 = 40, .x1 = x + 7.75, .y1 = 47.75, .s = 8.0 * (digit + 3), .dsdx = 4});
    }
    dl.end();
    return vorn::gfx::interpret_display_list(image.view(), list_address, {});
}

void BM_DemoFrame(benchmark::State& state) {
    const DrawList list = demo_frame();
    for (auto _ : state) {
        // The list is built once, while the output is new each time, so the image copy is part of
        // the measured frame.
        RenderOutput output = vorn::gfx::render_software(list, {}, nullptr);
        benchmark::DoNotOptimize(output.rdram.data());
    }
}
BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMillisecond);

void BM_BaselineMemcpyAndMemset(benchmark::State& state) {
    std::vector<uint8_t> from(vorn::gfx::rdram_image_bytes, 1);
    std::vector<uint8_t> to(vorn::gfx::rdram_image_bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        // Writes the 153600 bytes of a 320 x 240 framebuffer at its place in the image: the copy
        // and the full-screen fill of the demo frame, without any rasterizing.
        std::memset(to.data() + framebuffer_address, 0x5A, frame_pixels * 2);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BaselineMemcpyAndMemset)->Unit(benchmark::kMillisecond);

// Three full filtered, blended layers on a 640 x 480 target.
DrawList layered_frame() {
    MemoryImage image;
    image.write_texels(texture_address, 2, gradient_texels());
    DisplayListWriter dl(image, list_address);
    dl.color_image(direct(framebuffer_address), 640);
    load_32x32(dl, 0, 2, texture_address);
    dl.other_modes(cycle_one | texture_filter | dither_magic_square, blender(0, 0, 1, 0));
    dl.combine(one_cycle_combine(1, 15, 5, 7, 1, 7, 5, 7));
    for (int layer = 0; layer < 3; ++layer) {
        // Colour and scale differ per layer: red goes 255, 195, 135 while dsdx goes 0.37, 0.47,
        // 0.57. Alpha stays at 160, so no layer is opaque.
        dl.environment({255 - 60 * layer, 200, 100 + 50 * layer, 160});
        dl.texture_rectangle({.x1 = 640, .y1 = 480, .s = 0.3 * layer, .dsdx = 0.37 + 0.1 * layer, .dtdy = 0.41});
    }
    dl.end();
    return vorn::gfx::interpret_display_list(image.view(), list_address, {});
}

void BM_BandScaling(benchmark::State& state) {
    const DrawList list = layered_frame();
    const auto helpers = static_cast<unsigned>(state.range(0));
    // Made outside the loop, so starting the helpers is not timed; BM_PoolStartAndStop measures
    // that.
    vorn::gfx::RasterPool pool(helpers);
    for (auto _ : state) {
        RenderOutput output = vorn::gfx::render_software(list, {}, &pool);
        benchmark::DoNotOptimize(output.rdram.data());
    }
    // The calling thread counts as well, so Arg(7) reports 8 threads.
    state.counters["threads"] = helpers + 1;
    state.counters["Mpx/s"] = pixel_rate(state, 3 * 640 * 480);
}
// Wall time is needed here: the default CPU time covers the main thread alone and would miss work
// done by the helpers.
BENCHMARK(BM_BandScaling)->Arg(0)->Arg(1)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PoolStartAndStop(benchmark::State& state) {
    for (auto _ : state) {
        // The pool is destroyed at the end of each iteration, so the time covers stopping the
        // helpers as well as starting them.
        vorn::gfx::RasterPool pool(7);
        benchmark::DoNotOptimize(pool.helpers());
    }
}
BENCHMARK(BM_PoolStartAndStop)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BaselineThreadsStartAndJoin(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 7; ++i) threads.emplace_back([] {});
        // Every thread has to be joined before the vector goes, since destroying a joinable
        // std::thread ends the program.
        for (std::thread& thread : threads) thread.join();
    }
}
BENCHMARK(BM_BaselineThreadsStartAndJoin)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
