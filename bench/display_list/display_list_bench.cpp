// The display-list interpreter beside its baselines, in one run:
// - a synthetic list of 1000 texture loads and 1000 eight-row rectangles
//   (every load a new texture) against an 8 MiB memcpy (the list's own copy
//   of the image) plus the bare content-key loop over 1000 TMEM images;
// - 100000 cheap commands with no service callback, a no-op one, and one
//   that reads the steady clock and does its work at most once per
//   millisecond, as the session's does (and, for comparison, one that reads
//   the clock on every 64th call only).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "gfx/display_list_interpreter.h"
#include "testing/display_lists/display_list_writer.h"

namespace {

using namespace vorn::testing::display_lists;
using vorn::gfx::DrawList;
using vorn::gfx::interpret_display_list;

constexpr uint32_t list_address = 0x100000;
constexpr uint32_t framebuffer_address = 0x600000;
constexpr uint32_t textures_address = 0x400000;
constexpr int textures = 1000;
constexpr uint32_t texture_width = 32;  // 32 x 8 RGBA16 texels, 512 bytes
constexpr uint32_t texture_rows = 8;
constexpr int cheap_commands = 99999;

// 1000 x (texture image, load tile, draw tile and its size, one 32 x 8 copy rectangle).
const MemoryImage& synthetic_list() {
    static const MemoryImage* image = [] {
        auto* memory = new MemoryImage;
        const uint32_t bytes = texture_width * texture_rows * 2;
        for (uint32_t i = 0; i < textures * bytes / 4; ++i) {
            memory->put_u32(textures_address + 4 * i, i * 2654435761u);
        }
        DisplayListWriter dl(*memory, list_address);
        dl.color_image(direct(framebuffer_address), 320).other_modes(cycle_copy, 0);
        for (int i = 0; i < textures; ++i) {
            const double x = (i % 10) * 32, y = (i / 10) % 30 * 8;
            dl.texture_image(0, 2, texture_width, direct(textures_address + static_cast<uint32_t>(i) * bytes));
            dl.set_tile({.tile = 7, .line = texture_width / 4}).load_tile(7, 0, 0, texture_width - 1, texture_rows - 1);
            dl.set_tile({.tile = 0, .line = texture_width / 4}).tile_size(0, 0, 0, texture_width - 1, texture_rows - 1);
            dl.texture_rectangle({.x0 = x, .y0 = y, .x1 = x + 31.75, .y1 = y + 7.75, .dsdx = 4});
        }
        dl.end();
        return memory;
    }();
    return *image;
}

const MemoryImage& cheap_list() {
    static const MemoryImage* image = [] {
        auto* memory = new MemoryImage;
        DisplayListWriter dl(*memory, list_address);
        for (int i = 0; i < cheap_commands; ++i) {
            dl.primitive({i & 0xFF, 1, 2, 3});
        }
        dl.end();
        return memory;
    }();
    return *image;
}

void BM_SyntheticList(benchmark::State& state) {
    const MemoryImage& image = synthetic_list();
    for (auto _ : state) {
        DrawList list = interpret_display_list(image.view(), list_address, {});
        if (list.textures.size() != textures) {
            state.SkipWithError("textures were shared");
            break;
        }
        benchmark::DoNotOptimize(list.rects.data());
    }
}
BENCHMARK(BM_SyntheticList)->Unit(benchmark::kMillisecond);

// The bare content key over 4 KiB: one multiply per byte.
uint64_t key_loop(const uint8_t* bytes, uint64_t h) {
    for (size_t i = 0; i < vorn::gfx::tmem_bytes; ++i) {
        h = (h ^ bytes[i]) * 0x1EFAC7090AEF4A21ull;
    }
    return h;
}

std::vector<uint8_t> tmem_images() {
    std::vector<uint8_t> images(textures * vorn::gfx::tmem_bytes);
    for (size_t i = 0; i < images.size(); ++i) {
        images[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    }
    return images;
}

void BM_BaselineMemcpyAndKeys(benchmark::State& state) {
    const MemoryImage& image = synthetic_list();
    std::vector<uint8_t> copy(MemoryImage::size());
    const std::vector<uint8_t> images = tmem_images();
    for (auto _ : state) {
        std::memcpy(copy.data(), image.data(), MemoryImage::size());
        uint64_t h = 0;
        for (int i = 0; i < textures; ++i) {
            h += key_loop(images.data() + i * vorn::gfx::tmem_bytes, 0xCBF29CE484222325ull);
        }
        benchmark::DoNotOptimize(h);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BaselineMemcpyAndKeys)->Unit(benchmark::kMillisecond);

void BM_BaselineMemcpy(benchmark::State& state) {
    const MemoryImage& image = synthetic_list();
    std::vector<uint8_t> copy(MemoryImage::size());
    for (auto _ : state) {
        std::memcpy(copy.data(), image.data(), MemoryImage::size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BaselineMemcpy)->Unit(benchmark::kMillisecond);

// The same copy into a new vector each time, as a draw list holds it.
void BM_BaselineNewCopy(benchmark::State& state) {
    const MemoryImage& image = synthetic_list();
    for (auto _ : state) {
        std::vector<uint8_t> copy(image.data(), image.data() + MemoryImage::size());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_BaselineNewCopy)->Unit(benchmark::kMillisecond);

void run_cheap_list(benchmark::State& state, const std::function<void()>& service) {
    const MemoryImage& image = cheap_list();
    for (auto _ : state) {
        DrawList list = interpret_display_list(image.view(), list_address, service);
        benchmark::DoNotOptimize(list.op_counts.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (cheap_commands + 1));
}

void BM_CommandsWithoutService(benchmark::State& state) { run_cheap_list(state, {}); }
BENCHMARK(BM_CommandsWithoutService)->Unit(benchmark::kMillisecond);

void BM_CommandsNoOpService(benchmark::State& state) {
    run_cheap_list(state, [] {});
}
BENCHMARK(BM_CommandsNoOpService)->Unit(benchmark::kMillisecond);

// Reads the steady clock on every call and works at most once per millisecond.
void BM_CommandsThrottledService(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    uint64_t serviced = 0;
    run_cheap_list(state, [&] {
        const Clock::time_point now = Clock::now();
        if (now - last >= std::chrono::milliseconds(1)) {
            ++serviced;
            last = now;
        }
    });
    benchmark::DoNotOptimize(serviced);
}
BENCHMARK(BM_CommandsThrottledService)->Unit(benchmark::kMillisecond);

// The same throttle reading the clock only on every 64th call: how much of
// the difference is the clock read.
void BM_CommandsCountedThrottle(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    uint64_t calls = 0;
    uint64_t serviced = 0;
    run_cheap_list(state, [&] {
        if (++calls % 64 != 0) {
            return;
        }
        const Clock::time_point now = Clock::now();
        if (now - last >= std::chrono::milliseconds(1)) {
            ++serviced;
            last = now;
        }
    });
    benchmark::DoNotOptimize(serviced);
}
BENCHMARK(BM_CommandsCountedThrottle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
