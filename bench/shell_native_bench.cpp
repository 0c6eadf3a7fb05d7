// The native interface's per-frame game view (built by four controllers every
// frame) beside a baseline that only copies the two records it is built from,
// and the statistics object (built every 5 seconds). The goal is a game view
// within 3 times the baseline.
#include <benchmark/benchmark.h>

#include "desktop/session.h"
#include "shell/native.h"

namespace {

using vorn::shell::Native;

// A native interface showing a screen with `items` menu items and a
// carousel: 0 for the play screen, 8 for a full menu.
struct BusyNative {
    explicit BusyNative(int64_t items) : native(settings, hooks()) {
        native.frame_present = true;
        native.image_width = 320;
        native.image_height = 240;
        native.guest_ui.mode = "menu";
        native.guest_ui.guest_mode = 4;
        native.guest_ui.has_bounds = true;
        native.guest_ui.has_carousel = true;
        native.guest_ui.carousel.has_bounds = true;
        for (uint32_t i = 0; i < static_cast<uint32_t>(items); ++i) {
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
    BusyNative busy(state.range(0));
    for (auto _ : state) {
        vorn::desktop::GuestUiState ui = busy.native.guest_ui;
        vorn::desktop::MinimapView map = busy.native.minimap_view;
        benchmark::DoNotOptimize(ui);
        benchmark::DoNotOptimize(map);
    }
}
BENCHMARK(BaselineCopyRecords)->Arg(0)->Arg(8);

void GameView(benchmark::State& state) {
    BusyNative busy(state.range(0));
    for (auto _ : state) {
        vorn::input::GameView view = busy.native.game_view();
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(GameView)->Arg(0)->Arg(8);

void Statistics(benchmark::State& state) {
    BusyNative busy(state.range(0));
    for (auto _ : state) {
        nlohmann::json stats = busy.native.statistics();
        benchmark::DoNotOptimize(stats);
    }
}
BENCHMARK(Statistics)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
