// VI pacing and guest timer lateness on the real clock.
//
// BM_ViTicks runs the VI thread (with a renderer that does nothing) and
// measures the interval between ticks, each tick's lateness against its ideal
// deadline (time origin + n/60 s) and the process's CPU share while it idles
// between ticks. BM_TimerLateness arms 1,000 one-shot guest timers spread over
// the run and measures when their messages can be delivered, against their
// deadlines; BM_HostSleepLateness is the baseline: a host thread sleeping to
// the same deadlines.
//
// The run lasts VORN_BENCH_SECONDS seconds per benchmark (default 0.5; the
// full figures use 10).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/support/run_seconds.h"
#include "guestcore/guest_memory.h"
#include "guestcore/host_hooks.h"
#include "guestcore/runtime_flags.h"
#include "guestos/clock.h"
#include "guestos/events.h"
#include "guestos/external_messages.h"
#include "guestos/message_queues.h"
#include "guestos/renderer.h"
#include "guestos/task_threads.h"
#include "guestos/timers.h"
#include "libvrt/src/game_registry.h"

namespace {

double run_seconds() { return vorn::bench::run_seconds(0.5); }

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values) sum += v;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

int64_t process_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class IdleRenderer : public guestos::renderer::RendererContext {
public:
    bool is_ready() override { return true; }
    bool apply_config(const guestos::renderer::GraphicsConfig&, const guestos::renderer::GraphicsConfig&) override {
        return true;
    }
    void spare_operation() override {}
    void process_graphics_task(const guestos::OSTask&) override {}
    void process_placeholder_frame(uint32_t) override {}
    void refresh_screen() override {}
    void shut_down() override {}
    int display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }
};

std::mutex tick_mutex;
std::vector<int64_t> tick_times;

void record_tick() {
    std::lock_guard lock(tick_mutex);
    tick_times.push_back(vorn_guest_clock());
}

void BM_ViTicks(benchmark::State& state) {
    static vrt::GuestMemory memory;
    guestos::renderer::RendererCallbacks renderer;
    renderer.create_render_context = [](uint8_t*, guestos::renderer::WindowHandle, bool) {
        return std::unique_ptr<guestos::renderer::RendererContext>(new IdleRenderer);
    };
    guestos::renderer::set_renderer_callbacks(renderer);
    guestos::set_event_callbacks({record_tick, nullptr});
    vrt::game_state.store(vrt::game_state_started);

    for (auto _ : state) {
        guestos::init_events(memory.base(), {1, 0});
        // Let the first ticks pass before measuring the idle share.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int64_t cpu_start = process_cpu_ns();
        const int64_t wall_start = vorn_guest_clock();
        std::this_thread::sleep_for(std::chrono::duration<double>(run_seconds()));
        const int64_t cpu = process_cpu_ns() - cpu_start;
        const int64_t wall = vorn_guest_clock() - wall_start;
        vrt::quit();
        vrt::renderer_release.release();
        guestos::join_event_threads();
        state.counters["idle_cpu_pct"] = 100.0 * static_cast<double>(cpu) / static_cast<double>(wall);
    }

    std::lock_guard lock(tick_mutex);
    std::vector<double> intervals_ms;
    std::vector<double> lateness_ms;
    const int64_t origin = guestos::get_start_time();
    for (size_t i = 0; i < tick_times.size(); ++i) {
        // The tick at time t served the deadline of the last multiple of 1/60 s before it.
        const int64_t elapsed = tick_times[i] - origin;
        const int64_t deadline = origin + (elapsed * 60 / 1000000000) * 1000000000 / 60;
        lateness_ms.push_back(static_cast<double>(tick_times[i] - deadline) / 1e6);
        if (i > 0) intervals_ms.push_back(static_cast<double>(tick_times[i] - tick_times[i - 1]) / 1e6);
    }
    const double ideal_ms = 1000.0 / 60.0;
    state.counters["ticks"] = static_cast<double>(tick_times.size());
    state.counters["mean_interval_ms"] = mean(intervals_ms);
    state.counters["interval_error_pct"] = 100.0 * (mean(intervals_ms) - ideal_ms) / ideal_ms;
    state.counters["max_interval_ms"] = intervals_ms.empty() ? 0.0 : *std::max_element(intervals_ms.begin(), intervals_ms.end());
    state.counters["tick_p99_late_ms"] = percentile(lateness_ms, 0.99);
    state.counters["tick_mean_late_ms"] = mean(lateness_ms);
}

constexpr int timer_count = 1000;

// Deadlines spread evenly over the run, with a little jitter so they do not
// all sit on whole milliseconds.
std::vector<int64_t> timer_offsets_ns() {
    const double spread_ns = run_seconds() * 1e9;
    std::vector<int64_t> offsets;
    for (int i = 0; i < timer_count; ++i) {
        const double jitter = static_cast<double>((i * 7919) % 1000) * 1000.0;  // up to 1 ms
        offsets.push_back(static_cast<int64_t>(spread_ns * (i + 1) / timer_count + jitter));
    }
    return offsets;
}

void BM_TimerLateness(benchmark::State& state) {
    static vrt::GuestMemory memory;
    uint8_t* rdram = memory.base();
    constexpr uint32_t queue = 0x80600000;
    constexpr uint32_t messages = 0x80601000;
    constexpr uint32_t timers = 0x80400000;
    guestos::create_message_queue(rdram, queue, messages, timer_count + 1);

    std::vector<double> lateness_ms;
    for (auto _ : state) {
        guestos::init_timers(rdram);
        const auto offsets = timer_offsets_ns();
        std::vector<uint64_t> deadlines(timer_count);
        for (int i = 0; i < timer_count; ++i) {
            const uint64_t countdown = guestos::duration_to_counts(offsets[i]);
            guestos::set_timer(rdram, timers + 32 * i, countdown, 0, queue, static_cast<uint32_t>(i));
            uint64_t deadline;
            std::memcpy(&deadline, vrt::guest_pointer(rdram, timers + 32 * i + guestos::timer_deadline_offset), 8);
            deadlines[i] = deadline;
        }
        int received = 0;
        while (received < timer_count) {
            guestos::wait_for_external_message(rdram, 5);
            const int64_t now = vorn_guest_clock();
            while (guestos::dequeue_message(rdram, queue, queue + 0x40, false)) {
                const uint32_t index = vrt::read_u32(rdram, queue + 0x40);
                const int64_t due = guestos::counts_to_time_point(deadlines[index]);
                lateness_ms.push_back(static_cast<double>(now - due) / 1e6);
                ++received;
            }
        }
        guestos::stop_timers();
    }
    state.counters["timers"] = static_cast<double>(lateness_ms.size());
    state.counters["timer_p99_late_ms"] = percentile(lateness_ms, 0.99);
    state.counters["timer_mean_late_ms"] = mean(lateness_ms);
    state.counters["timer_max_late_ms"] = percentile(lateness_ms, 1.0);
}

void BM_HostSleepLateness(benchmark::State& state) {
    std::vector<double> lateness_ms;
    for (auto _ : state) {
        const auto offsets = timer_offsets_ns();
        const int64_t start = vorn_guest_clock();
        for (int64_t offset : offsets) {
            const int64_t due = start + offset;
            const int64_t now = vorn_guest_clock();
            if (due > now) std::this_thread::sleep_for(std::chrono::nanoseconds(due - now));
            lateness_ms.push_back(static_cast<double>(vorn_guest_clock() - due) / 1e6);
        }
    }
    state.counters["sleep_p99_late_ms"] = percentile(lateness_ms, 0.99);
    // The worst wake-up of a plain sleep: how far the machine alone can
    // stretch one interval, beside the VI ticks' longest interval.
    state.counters["sleep_max_late_ms"] = percentile(lateness_ms, 1.0);
    state.counters["sleep_mean_late_ms"] = mean(lateness_ms);
}

// The VI benchmark ends the runtime, so it runs last.
BENCHMARK(BM_HostSleepLateness)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerLateness)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViTicks)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
