// The native interface's per-frame game view (built by four controllers every
// frame) beside a baseline that only copies the two records it is built from,
// and the statistics object (built every 5 seconds). The goal is a game view
// within 3 times the baseline.
#include <benchmark/benchmark.h>

#include "desktop/session.h"
#include "shell/native.h"

namespace {

using vorn::shell::Native;

// A native interface showing a menu screen with eight items and a carousel.
struct BusyNative {
    BusyNative() : native(settings, hooks()) {
        native.frame_present = true;
        native.image_width = 320;
        native.image_height = 240;
        native.guest_ui.mode = "menu";
        native.guest_ui.guest_mode = 4;
        native.guest_ui.has_bounds = true;
        native.guest_ui.has_carousel = true;
        native.guest_ui.carousel.has_bounds = true;
        for (uint32_t i = 0; i < 8; ++i) {
            vorn::desktop::game::UiItem item;
            item.id = i;
            item.x0 = 10.0f * i;
            item.x1 = item.x0 + 8;
            native.guest_ui.items.push_back(item);
        }
        native.minimap_view.cursor_valid = true;
        native.minimap_view.minimap.valid = 1;
    }
    static vorn::shell::NativeHooks hooks() {
        return {[] { return vorn::shell::OutputSize{960, 720}; }, [](int32_t) {}, [] { return std::string("bench"); }};
    }
    vorn::shell::Settings settings;
    Native native;
};

void BaselineCopyRecords(benchmark::State& state) {
    BusyNative busy;
    for (auto _ : state) {
        vorn::desktop::GuestUiState ui = busy.native.guest_ui;
        vorn::desktop::MinimapView map = busy.native.minimap_view;
        benchmark::DoNotOptimize(ui);
        benchmark::DoNotOptimize(map);
    }
}
BENCHMARK(BaselineCopyRecords);

void GameView(benchmark::State& state) {
    BusyNative busy;
    for (auto _ : state) {
        vorn::input::GameView view = busy.native.game_view();
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(GameView);

void Statistics(benchmark::State& state) {
    BusyNative busy;
    for (auto _ : state) {
        nlohmann::json stats = busy.native.statistics();
        benchmark::DoNotOptimize(stats);
    }
}
BENCHMARK(Statistics);

}  // namespace

BENCHMARK_MAIN();
