// The presentation on the software renderer of a virtual display: uploading
// a 320 x 240 image beside a plain copy of its 300 KiB, and a whole frame
// (upload, the image with a HUD-sized layer of 30 quads and 40 texts,
// present) for its time per frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "gfx/presentation/presentation.h"
#include "platform/app.h"
#include "testing/build_paths.h"
#include "testing/virtual_display/virtual_display.h"

namespace {

using vorn::desktop::OverlayItem;
using vorn::desktop::Presentation;
using vorn::desktop::RgbaImage;

// What the benchmarks share: a hidden setup step fills it once, and a null window is the sign that
// setup stopped early.
struct Scene {
    std::unique_ptr<vorn::platform::Window> window;
    Presentation presentation;
    RgbaImage image;
    std::vector<OverlayItem> hud;

    Scene() {
        try {
            vorn::testing::use_virtual_display();
        } catch (const std::exception&) {
            return;  // no window: the benchmarks say so
        }
        // Runs after the virtual display is chosen, so that video starts on that display. A
        // failure leaves the window null, which window_scene reports.
        if (!vorn::platform::init(vorn::platform::init_video)) return;
        window = vorn::platform::Window::create("vorn bench", 960, 720, 0);
        presentation.init(window.get(), "software", VORN_OVERLAY_FONT, vorn::build_paths::launcher_icon(), false);
        // 320 * 240 * 4 = 307200 bytes, four per pixel.
        auto pixels = std::make_shared<std::vector<uint8_t>>(320 * 240 * 4);
        // 31 is odd, so the truncated products run through all 256 byte values before they repeat:
        // 0, 31, 62 and so on, with i = 9 giving 279 - 256 = 23.
        for (size_t i = 0; i < pixels->size(); ++i) (*pixels)[i] = static_cast<uint8_t>(i * 31);
        image = RgbaImage{pixels, 320, 240};
        for (int i = 0; i < 30; ++i) {
            OverlayItem quad;
            quad.visible = true;
            // Ten columns by three rows: i = 29 lands at x = 60 + 9 * 90 = 870, y = 80 + 2 * 200 =
            // 480.
            quad.x = 60 + (i % 10) * 90;
            quad.y = 80 + (i / 10) * 200;
            quad.width = 70;
            quad.height = 70;
            // Every third quad is turned, 10 of the 30, so a frame has both upright and rotated
            // ones.
            quad.rotation = i % 3 == 0 ? 45 : 0;
            quad.color = {0.2, 0.4, 0.9, 0.45};
            hud.push_back(quad);
        }
        for (int i = 0; i < 40; ++i) {
            OverlayItem text;
            text.kind = vorn::desktop::overlay_text;
            text.visible = true;
            text.x = 60 + (i % 10) * 90;
            // Four rows of ten, from y = 40 to y = 580.
            text.y = 40 + (i / 10) * 180;
            text.width = 160;
            // The same test picks the long string below, so the 10 wrapping texts are the ones
            // with several words to break within the width of 160.
            text.wrap = i % 4 == 0;
            text.text_size = 1.0;
            text.color = {1, 1, 1, 0.9};
            text.text = i % 4 == 0 ? "Hold to steer the camera" : "C-up";
            hud.push_back(text);
        }
    }
};

Scene& scene() {
    // Setup runs on the first call, outside the timed loops, and the later benchmarks reuse the
    // window and the image.
    static Scene instance;
    return instance;
}

// The scene, or null (the benchmark marked as failed) without a window.
Scene* window_scene(benchmark::State& state) {
    Scene& s = scene();
    // SkipWithError only marks the run, so callers must also return on the null pointer.
    if (!s.window) {
        state.SkipWithError("no window on the virtual display");
        return nullptr;
    }
    return &s;
}

void BM_MemcpyBaseline(benchmark::State& state) {
    const RgbaImage& image = scene().image;
    std::vector<uint8_t> target(image.pixels->size());
    for (auto _ : state) {
        std::memcpy(target.data(), image.pixels->data(), target.size());
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy as a
        // dead store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * target.size()));
}
BENCHMARK(BM_MemcpyBaseline);

void BM_Upload(benchmark::State& state) {
    Scene* s = window_scene(state);
    if (s == nullptr) return;
    for (auto _ : state) {
        s->presentation.upload(s->image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s->image.pixels->size()));
}
BENCHMARK(BM_Upload);

void BM_FullFrame(benchmark::State& state) {
    Scene* s = window_scene(state);
    if (s == nullptr) return;
    for (auto _ : state) {
        // Same order as a real frame: the image is uploaded, drawn with the HUD over it, then
        // presented, and all three are timed together.
        s->presentation.upload(s->image);
        s->presentation.draw(true, 320, 240, &s->hud, nullptr, nullptr);
        s->presentation.present();
    }
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
