// The gesture recognizer's per-frame work beside the copy of a game view
// with 24 interface items that every frame makes anyway (the baseline). The
// recognizer steers the closed-loop guest of the input tests: an action in
// speed mode, one in nudge mode, a drag whose finger moves every frame, and a
// camera pan through its pulses; and a mouse hovering over the minimap, each
// move through the screen elements and the minimap as the touch controller
// routes it. "allocs_per_iter" counts heap allocations per frame or move;
// none of them makes one. The guest's own share of each frame is
// BM_GuestFieldOnly (without the camera). The menu automation's frames (a
// click walking a 32-item list, the game screen's command menu with 8 queued
// buttons) stand beside the copy of their own 32-item views.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "allocation_count.h"
#include "input/game_view.h"
#include "input/gestures/gesture_recognizer.h"
#include "input/pointer_phase.h"
#include "support/camera_guest.h"
#include "support/closed_loop_guest.h"

namespace vorn::input {
namespace {

using test_support::ClosedLoopGuest;

// Reports allocations per iteration for the frames timed since the start.
class AllocationCounter {
public:
    AllocationCounter() : start_(bench::allocation_count()) {}
    void report(benchmark::State& state) const {
        state.counters["allocs_per_iter"] =
            benchmark::Counter(static_cast<double>(bench::allocation_count() - start_), benchmark::Counter::kAvgIterations);
    }

private:
    uint64_t start_;
};

GameView menu_view() {
    GameView view;
    view.fields = 1000;
    view.ui_field = 999;
    view.cursor_field = 998;
    view.width = 320;
    view.height = 240;
    view.ui_mode = "game";
    view.ui_token = 3;
    view.ui_context = 7;
    view.running = true;
    view.input_active = true;
    view.cursor_divisor = 3;
    view.cursor_valid = true;
    view.minimap = UiRect{2, 180, 62, 238, 77};
    view.ui_bounds = UiRect{10, 20, 300, 220, 5};
    for (int k = 0; k < 24; ++k) {
        view.ui_items.push_back({.id = double(k), .group = 4, .x0 = 10.0 * k, .y0 = 20, .x1 = 10.0 * k + 8, .y1 = 28,
                                 .columns = 4, .buttons = 32768, .context = 5, .label = double(k)});
    }
    return view;
}

void copy_view(benchmark::State& state, const GameView& view) {
    const AllocationCounter counter;
    for (auto _ : state) {
        GameView copy = view;
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
    }
    counter.report(state);
}

void BM_CopyGameView24Items(benchmark::State& state) { copy_view(state, menu_view()); }
BENCHMARK(BM_CopyGameView24Items);

// The closed-loop guest alone: one field of a deflected stick.
void BM_GuestFieldOnly(benchmark::State& state) {
    ClosedLoopGuest guest(40, 40, 3.0);
    ControllerState controller{0, 0.3, 0.2};
    for (auto _ : state) {
        controller.stick_x = -controller.stick_x;  // back and forth: the cursor stays on the image
        guest.respond(controller);
        benchmark::DoNotOptimize(guest.view.cursor_x);
    }
}
BENCHMARK(BM_GuestFieldOnly);

// Steers towards a point that jumps across the screen every 12 fields, so the
// cursor is always on its way and the action neither arrives nor times out.
void steer_action(benchmark::State& state, std::optional<double> divisor) {
    GestureRecognizer recognizer;
    ClosedLoopGuest guest(40, 40, divisor);
    recognizer.queue_action(280, 200, button_a, false, false, source_script);
    const AllocationCounter counter;
    int64_t frame = 0;
    for (auto _ : state) {
        if (++frame % 12 == 0 && recognizer.current) {
            const bool far_side = recognizer.current->x > 160;
            recognizer.current->x = far_side ? 40 : 280;
            recognizer.current->y = far_side ? 40 : 200;
            recognizer.current->started_at = guest.field();
        }
        const ControllerState controller = recognizer.update(guest.view, false);
        benchmark::DoNotOptimize(controller);
        guest.respond(controller);
    }
    counter.report(state);
    if (!recognizer.current) {
        state.SkipWithError("the action stopped steering");
    }
}

void BM_UpdateSteeringSpeedMode(benchmark::State& state) { steer_action(state, 3.0); }
BENCHMARK(BM_UpdateSteeringSpeedMode);

void BM_UpdateSteeringNudgeMode(benchmark::State& state) { steer_action(state, std::nullopt); }
BENCHMARK(BM_UpdateSteeringNudgeMode);

// A finger holding a drag moves along a circle; each frame is the move
// through touch and then update.
void BM_DragFrame(benchmark::State& state) {
    GestureRecognizer recognizer;
    ClosedLoopGuest guest(100, 100, 3.0);
    const std::string finger = "1";
    recognizer.touch(finger, 0, 100, 100, guest.field(), true, &guest.view);
    recognizer.touch(finger, 1, 140, 100, guest.field(), true, &guest.view);
    for (int k = 0; k < 20 && !(recognizer.drag && recognizer.drag->holding); ++k) {
        guest.respond(recognizer.update(guest.view, false));
    }
    if (!recognizer.drag || !recognizer.drag->holding) {
        state.SkipWithError("the drag did not start");
        return;
    }
    std::array<Point, 128> circle;
    for (size_t k = 0; k < circle.size(); ++k) {
        const double angle = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(circle.size());
        circle[k] = {160 + 60 * std::cos(angle), 120 + 60 * std::sin(angle)};
    }
    const AllocationCounter counter;
    size_t step = 0;
    for (auto _ : state) {
        const Point& point = circle[step++ % circle.size()];
        recognizer.touch(finger, 1, point.x, point.y, guest.field(), true, &guest.view);
        const ControllerState controller = recognizer.update(guest.view, false);
        benchmark::DoNotOptimize(controller);
        guest.respond(controller);
    }
    counter.report(state);
    if (!recognizer.drag || !recognizer.drag->holding) {
        state.SkipWithError("the drag ended");
    }
}
BENCHMARK(BM_DragFrame);

// A pan whose pointer jumps 60 units back and forth every 48 frames, so the
// camera is always being pulsed towards a new target or resting between
// pulses; each frame is update and the guest's field.
void BM_UpdatePanPulses(benchmark::State& state) {
    GestureRecognizer recognizer;
    ClosedLoopGuest guest(160, 120, 3.0);
    test_support::add_camera(guest);
    recognizer.pan(phase_down, 100, 100);
    recognizer.pan(phase_move, 160, 130);
    const AllocationCounter counter;
    int64_t frame = 0;
    int64_t pulses = 0;
    for (auto _ : state) {
        if (++frame % 48 == 0) {
            const bool far_side = recognizer.pan_request->x > 130;
            recognizer.pan(phase_move, far_side ? 100 : 160, far_side ? 100 : 130);
        }
        const ControllerState controller = recognizer.update(guest.view, false);
        pulses += controller.buttons != 0;
        benchmark::DoNotOptimize(controller);
        guest.respond(controller);
    }
    counter.report(state);
    state.counters["pulse_share"] = benchmark::Counter(static_cast<double>(pulses), benchmark::Counter::kAvgIterations);
    if (!recognizer.pan_request || pulses == 0) {
        state.SkipWithError("the pan stopped pulsing");
    }
}
BENCHMARK(BM_UpdatePanPulses);

// A mouse moving over the minimap with a jump waiting: the screen elements
// decline it (no element there), the minimap takes it, resets the recognizer
// and keeps the jump.
void BM_HoverOverMinimap(benchmark::State& state) {
    GestureRecognizer recognizer;
    const GameView view = menu_view();
    const std::string mouse = "mouse";
    recognizer.handle_pointer(mouse, phase_down, 30, 200, view, false, false);
    recognizer.handle_pointer(mouse, phase_up, 30, 200, view, false, false);
    const AllocationCounter counter;
    double x = 40;
    for (auto _ : state) {
        x = x == 40 ? 41.5 : 40;
        const bool consumed = recognizer.element_pointer(mouse, phase_move, x, 200, view, false) ||
                              recognizer.handle_pointer(mouse, phase_move, x, 200, view, false, false);
        benchmark::DoNotOptimize(consumed);
    }
    counter.report(state);
    if (!recognizer.minimap_jump.valid) {
        state.SkipWithError("the waiting jump was lost");
    }
}
BENCHMARK(BM_HoverOverMinimap);

// A guest menu: a vertical list of 32 items, the first one selected.
GameView list_view() {
    GameView view = menu_view();
    view.ui_field = 1000;
    view.width = 640;
    view.height = 480;
    view.ui_mode = "menu";
    view.ui_token = 258;
    view.ui_context.reset();
    view.minimap.reset();
    view.ui_bounds.reset();
    view.ui_items.clear();
    for (int k = 0; k < 32; ++k) {
        view.ui_items.push_back({.id = double(k), .group = 1, .x0 = 100, .y0 = 20.0 + 14 * k, .x1 = 300,
                                 .y1 = 33.0 + 14 * k, .selected = k == 0});
    }
    return view;
}

// The game screen with 32 command-menu buttons.
GameView command_menu_view() {
    GameView view = menu_view();
    view.ui_items.clear();
    for (int k = 0; k < 32; ++k) {
        view.ui_items.push_back({.id = double(k), .group = 4, .x0 = 10.0 * (k % 8), .y0 = 20.0 + 10 * (k / 8),
                                 .x1 = 10.0 * (k % 8) + 8, .y1 = 28.0 + 10 * (k / 8), .buttons = double(1 << (k % 16)),
                                 .context = 5, .label = double(k)});
    }
    return view;
}

void BM_CopyMenuView32Items(benchmark::State& state) { copy_view(state, list_view()); }
BENCHMARK(BM_CopyMenuView32Items);

void BM_CopyCommandMenuView32Items(benchmark::State& state) { copy_view(state, command_menu_view()); }
BENCHMARK(BM_CopyCommandMenuView32Items);

// A click walks the list's selection from one end to the other and back; the
// list moves its selection on each new D-pad press, seen the next field.
void BM_AdvanceMenuNavigating32Items(benchmark::State& state) {
    GestureRecognizer recognizer;
    GameView view = list_view();
    const UiItem& last = view.ui_items.back();
    recognizer.screen_pointer("1", 0, 200, (last.y0 + last.y1) / 2, view, false, true);
    recognizer.screen_pointer("1", 2, 200, (last.y0 + last.y1) / 2, view, false, true);
    size_t selected = 0;
    int32_t previous = 0;
    const AllocationCounter counter;
    for (auto _ : state) {
        const std::optional<ControllerState> controller = recognizer.advance_menu(view);
        benchmark::DoNotOptimize(controller);
        const int32_t buttons = controller ? controller->buttons : 0;
        if (buttons != previous && (buttons == int32_t(button_dpad_down) || buttons == int32_t(button_dpad_up))) {
            view.ui_items[selected].selected = false;
            selected = buttons == int32_t(button_dpad_down) ? selected + 1 : selected - 1;
            view.ui_items[selected].selected = true;
        }
        previous = buttons;
        if (!recognizer.menu_click) {
            break;
        }
        UiState& click = *recognizer.menu_click;
        if (!click.navigating) {
            click.target.id = selected == 0 ? 31 : 0;
            click.navigating = true;
            click.start_field = view.fields;
        }
        view.fields += 1;
        view.ui_field = view.fields;
    }
    counter.report(state);
    if (!recognizer.menu_click) {
        state.SkipWithError("the click ended");
    }
}
BENCHMARK(BM_AdvanceMenuNavigating32Items);

// Eight buttons wait behind the one being pressed; every frame checks all of
// them against the 32 buttons of the view.
void BM_MenuCommands8Queued32Items(benchmark::State& state) {
    GestureRecognizer recognizer;
    const GameView view = command_menu_view();
    auto click = std::make_shared<UiState>();
    click->game_menu = true;
    click->ui_token = view.ui_token;
    click->ui_mode = "game";
    click->start_field = view.fields;
    for (size_t k = 0; k < 8; ++k) {
        click->queue.push_back(view.ui_items[24 + k]);  // the last ones: the longest searches
    }
    click->current_item = view.ui_items[23];
    click->current = true;
    click->current_until = view.fields + 6;
    recognizer.menu_click = click;
    const AllocationCounter counter;
    for (auto _ : state) {
        const std::optional<uint32_t> buttons = recognizer.menu_commands(view);
        benchmark::DoNotOptimize(buttons);
    }
    counter.report(state);
    if (!recognizer.menu_click || click->queue.size() != 8) {
        state.SkipWithError("the queue changed");
    }
}
BENCHMARK(BM_MenuCommands8Queued32Items);

}  // namespace
}  // namespace vorn::input

BENCHMARK_MAIN();
