// The touch HUD's and the pause banner's frame (TouchController::update and
// PauseOverlay::update) beside the baseline of copying the 70-item HUD layer
// into another one, as cheap a rewrite of the whole layer as there is. Three
// frames: the on-screen controller shown with a finger on the stick and the
// banner up; the game screen with its element marks; a guest menu whose item
// under the mouse is highlighted. "allocs_per_iter" counts the heap
// allocations of the HUD and the banner per frame; the game view that the
// NativeApi hands over is a copy whose own allocations (its interface items)
// are counted apart, as "view_allocs_per_iter".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "input/allocation_count.h"
#include "input/gestures/menu_screens.h"
#include "shell/pause_overlay.h"
#include "shell/settings.h"
#include "shell/tests/support/recording_native.h"
#include "shell/touch_controller.h"
#include "support/game_screens.h"

namespace vorn::shell {
namespace {

constexpr double now = 1000;

// Counts the allocations made while copying the game view out.
class CountingNative : public testing::RecordingNative {
public:
    input::GameView game_view() override {
        const uint64_t before = bench::allocation_count();
        input::GameView copy = RecordingNative::game_view();
        view_allocations += bench::allocation_count() - before;
        return copy;
    }
    uint64_t view_allocations = 0;
};

input::GameView game_screen() {
    input::GameView view = input::test_support::play_screen(now);
    view.presented = 500;
    view.minimap = input::UiRect{2, 180, 62, 238, 77};
    return view;
}

// The game screen's command menu: eight buttons in a column.
input::GameView menu_screen() {
    input::GameView view = game_screen();
    view.ui_bounds = input::UiRect{10, 20, 110, 220, 5};
    for (int k = 0; k < 8; ++k) {
        input::UiItem item;
        item.id = k;
        item.group = input::group_menu_button;
        item.buttons = 0x1000;
        item.x0 = 10;
        item.y0 = 20 + 25 * k;
        item.x1 = 110;
        item.y1 = 45 + 25 * k;
        view.ui_items.push_back(item);
    }
    return view;
}

struct HudFrame {
    input::InputModel model;
    CountingNative native;
    Settings settings;
    FileLayoutStore store{"unused-touch-layout.json"};
    TouchController touch{&model, &native, &settings, &store};
    PauseOverlay overlay{&model, &native};

    explicit HudFrame(const input::GameView& view) {
        native.view = view;
        touch.build_hud();
        model.pad.visible = false;
    }
    void frame() {
        touch.update(1.0 / 60);
        overlay.update();
    }
};

void run(benchmark::State& state, HudFrame& hud) {
    // Warm: the texts reach their longest before timing starts.
    for (int i = 0; i < 4; ++i) hud.frame();
    hud.native.view_allocations = 0;
    const uint64_t start = bench::allocation_count();
    for (auto _ : state) {
        hud.frame();
        benchmark::DoNotOptimize(hud.touch.items.data());
        benchmark::DoNotOptimize(hud.overlay.banner.text.data());
    }
    const auto view_allocations = static_cast<double>(hud.native.view_allocations);
    state.counters["allocs_per_iter"] = benchmark::Counter(
        static_cast<double>(bench::allocation_count() - start) - view_allocations, benchmark::Counter::kAvgIterations);
    state.counters["view_allocs_per_iter"] = benchmark::Counter(view_allocations, benchmark::Counter::kAvgIterations);
}

void BM_CopyLayerBaseline(benchmark::State& state) {
    HudFrame hud(game_screen());
    hud.model.pad.visible = true;
    hud.frame();
    std::vector<desktop::OverlayItem> copy = hud.touch.items;
    const uint64_t start = bench::allocation_count();
    for (auto _ : state) {
        copy = hud.touch.items;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_iter"] = benchmark::Counter(static_cast<double>(bench::allocation_count() - start),
                                                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CopyLayerBaseline);

void BM_PadShownAndPaused(benchmark::State& state) {
    HudFrame hud(game_screen());
    hud.model.pad.visible = true;
    hud.model.pad.touches["1"] = input::TouchContact{"stick", 150, 160};
    hud.native.view.paused = true;
    hud.model.paused = true;
    run(state, hud);
}
BENCHMARK(BM_PadShownAndPaused);

void BM_GameScreenMarks(benchmark::State& state) {
    HudFrame hud(game_screen());
    hud.model.gestures.element_hover = "map";
    run(state, hud);
}
BENCHMARK(BM_GameScreenMarks);

void BM_MenuHighlight(benchmark::State& state) {
    HudFrame hud(menu_screen());
    hud.model.gestures.menu_hover = input::Point{60, 130};
    run(state, hud);
}
BENCHMARK(BM_MenuHighlight);

}  // namespace
}  // namespace vorn::shell

BENCHMARK_MAIN();
