// The demo cartridge running in the session with its real game module and
// no window, for 10 s of guest time after start-up: the CPU the process and
// each of its threads use per second, and their wake-ups, read from
// /proc/self/task. The baseline runs beside it in the same window: a bare
// host thread sleeping with one clock_nanosleep per 1/60 s, the least any
// 60 Hz pacing can cost. Then the time the session takes to stop the game
// (every thread it started ended) beside the time the baseline thread takes
// to see its stop flag and be joined. A process runs one game, so the run is
// measured once.
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "bench/support/run_seconds.h"
#include "bench/support/thread_usage.h"
#include "desktop/session.h"
#include "desktop/tests/demo_module.h"
#include "testing/build_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t tick_ns = 1'000'000'000 / 60;
constexpr uint64_t start_up_fields = 60;

// Sleeps to each 1/60 s deadline until told to stop.
void baseline_ticks(const std::atomic<bool>& stop) {
    pthread_setname_np(pthread_self(), "baseline");
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    while (!stop.load()) {
        deadline.tv_nsec += tick_ns;
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_nsec -= 1'000'000'000;
            ++deadline.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    }
}

void BM_DemoRunWithoutRendering(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // no sound card needed
    unsetenv("VORN_GAME_MODULE");
    const fs::path module = vorn::desktop::test::shared_demo_module_folder(
        vorn::build_paths::demo_rom(), vorn::build_paths::program_dir(),
        fs::path(vorn::build_paths::binary_dir()) / "desktop" / "session-e2e-module");
    const fs::path storage = fs::temp_directory_path() / ("vorn-bench-demo-run-" + std::to_string(getpid()));
    fs::remove_all(storage);
    vorn::desktop::test::copy_demo_module(module, storage);
    vorn::desktop::Session& session = vorn::desktop::Session::instance();

    // Ten seconds of guest time unless VORN_BENCH_SECONDS asks for a short run.
    const auto measured_ns = static_cast<int64_t>(vorn::bench::run_seconds(10.0) * 1e9);
    for (auto _ : state) {
        session.start_from_file(vorn::build_paths::demo_rom(), storage);
        while (session.vi_fields.load() < start_up_fields && session.failure_message().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::atomic<bool> stop{false};
        std::thread baseline(baseline_ticks, std::cref(stop));

        const auto threads_before = vorn::bench::read_thread_usage();
        const double cpu_before = vorn::bench::process_cpu_seconds();
        const uint64_t fields_before = session.vi_fields.load();
        const int64_t guest_start = session.guest_clock();
        const auto wall_start = std::chrono::steady_clock::now();
        while (session.guest_clock() - guest_start < measured_ns && session.failure_message().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        const auto used = vorn::bench::usage_between(threads_before, vorn::bench::read_thread_usage());
        const double process_cpu = vorn::bench::process_cpu_seconds() - cpu_before;
        const uint64_t fields = session.vi_fields.load() - fields_before;
        const auto baseline_stop_start = std::chrono::steady_clock::now();
        stop.store(true);
        baseline.join();
        const double baseline_stop_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - baseline_stop_start).count();

        // Per thread name (several guest threads may share one); the
        // benchmark's own thread and the baseline are not part of the game.
        const std::string self = std::to_string(gettid());
        std::map<std::string, double> cpu_by_name;
        std::map<std::string, double> wakeups_by_name;
        double baseline_cpu = 0, game_cpu_seconds = process_cpu, busiest = 0, wakeups = 0;
        for (const auto& [tid, usage] : used) {
            const double cpu = static_cast<double>(usage.cpu_ns) / 1e9;
            if (usage.name == "baseline" || tid == self) {
                game_cpu_seconds -= cpu;
                baseline_cpu += usage.name == "baseline" ? cpu : 0;
                continue;
            }
            cpu_by_name[usage.name] += cpu;
            wakeups_by_name[usage.name] += static_cast<double>(usage.switches);
            busiest = std::max(busiest, cpu);
            wakeups += static_cast<double>(usage.switches);
        }
        const auto percent = [&](double cpu) { return cpu / seconds * 100.0; };
        state.counters["game_cpu_percent"] = percent(game_cpu_seconds);
        state.counters["busiest_thread_cpu_percent"] = percent(busiest);
        state.counters["baseline_cpu_percent"] = percent(baseline_cpu);
        state.counters["game_to_baseline"] = baseline_cpu > 0 ? game_cpu_seconds / baseline_cpu : 0;
        state.counters["game_wakeups_per_s"] = wakeups / seconds;
        state.counters["vi_fields_per_s"] = static_cast<double>(fields) / seconds;
        for (const auto& [name, cpu] : cpu_by_name) {
            state.counters["cpu_percent " + name] = percent(cpu);
            state.counters["wakeups_per_s " + name] = wakeups_by_name[name] / seconds;
        }
        if (!session.failure_message().empty()) {
            state.SkipWithError(session.failure_message().c_str());
        }
        // Stopping the running game: every thread it started ended.
        const auto stop_start = std::chrono::steady_clock::now();
        session.stop();
        state.counters["stop_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stop_start).count();
        state.counters["baseline_stop_ms"] = baseline_stop_ms;
    }
    std::error_code ignored;
    fs::remove_all(storage, ignored);
}
BENCHMARK(BM_DemoRunWithoutRendering)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
