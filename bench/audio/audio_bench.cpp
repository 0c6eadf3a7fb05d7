// The audio output's two hot paths beside a memcpy of the bytes they move:
// queue_samples of an 800-frame DMA (3200 bytes of guest samples), and
// render_output of a 512-frame period (4 KiB of output), 48000 and 32000 Hz
// to 48000 Hz. Each reports its time, the memcpy's time measured in the same
// run, their ratio and, for a period, its share of the period's real time.
//
// BM_DiskDriverPlayback runs the whole path for VORN_AUDIO_DISK_SECONDS
// seconds (default 2): a producer queueing one 800-frame DMA per 1/60 s,
// paced by the AI status on the real clock, against SDL's disk driver at its
// own pace. It reports underruns after the start, dropped frames, the ring
// level and the device's frame rate.
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/output.h"

namespace {

using Clock = std::chrono::steady_clock;
using vorn::audio::Output;

// Guest time moves only when the benchmark says so; the rest is idle.
std::atomic<int64_t> guest_ns{0};

vorn::audio::Host bench_host() {
    vorn::audio::Host host = vorn::audio::standalone_host();
    host.guest_clock_ns = [] { return guest_ns.load(std::memory_order_relaxed); };
    return host;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Nanoseconds per memcpy of `bytes`, averaged over many copies.
double memcpy_ns(size_t bytes) {
    std::vector<char> from(bytes, 1);
    std::vector<char> to(bytes);
    constexpr int copies = 200000;
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < copies; ++k) {
        benchmark::DoNotOptimize(from.data());
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    return seconds_since(start) * 1e9 / copies;
}

std::vector<int16_t> tone_dma(size_t frames) {
    std::vector<int16_t> samples(2 * frames);
    for (size_t k = 0; k < samples.size(); ++k) {
        samples[k] = static_cast<int16_t>((k * 2654435761u) >> 16);
    }
    return samples;
}

void report_ratio(benchmark::State& state, double ns_per_call, size_t memcpy_bytes) {
    const double baseline = memcpy_ns(memcpy_bytes);
    state.counters["ns"] = ns_per_call;
    state.counters["memcpy_ns"] = baseline;
    state.counters["ratio_to_memcpy"] = ns_per_call / baseline;
}

// Twelve DMAs per batch fill the block queue up to its 200 ms; the device
// side drains it between batches, outside the measured time. An 8-frame DMA
// shows the cost that does not depend on the DMA's length.
void BM_QueueSamples(benchmark::State& state) {
    Output output(bench_host());
    const std::vector<int16_t> dma = tone_dma(static_cast<size_t>(state.range(0)));
    std::vector<float> sink(2 * 512);
    constexpr int batch = 12;
    double seconds = 0.0;
    uint64_t calls = 0;
    for (auto _ : state) {
        output.render_output(sink.data(), 0);
        const Clock::time_point start = Clock::now();
        for (int k = 0; k < batch; ++k) {
            guest_ns.fetch_add(1'000'000'000, std::memory_order_relaxed);
            output.queue_samples(dma.data(), dma.size());
        }
        const double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed / batch);
        seconds += elapsed;
        calls += batch;
    }
    report_ratio(state, seconds * 1e9 / static_cast<double>(calls), dma.size() * sizeof(int16_t));
}
BENCHMARK(BM_QueueSamples)->Arg(800)->Arg(8)->UseManualTime();

// One period per iteration after the producer supplied what a period plays,
// so the ring stays near its target with the correction active.
void BM_RenderPeriod(benchmark::State& state) {
    const uint32_t rate = static_cast<uint32_t>(state.range(0));
    Output output(bench_host());
    output.set_frequency(rate);
    const std::vector<int16_t> dma = tone_dma(1024);
    std::vector<float> out(2 * 512);
    const double frames_per_period = 512.0 * rate / 48000;
    double supplied = 0.0;
    uint64_t queued = 0;
    double seconds = 0.0;
    uint64_t periods = 0;
    for (auto _ : state) {
        supplied += frames_per_period;
        const uint64_t frames = static_cast<uint64_t>(supplied) - queued;
        guest_ns.fetch_add(1'000'000'000, std::memory_order_relaxed);
        output.queue_samples(dma.data(), 2 * std::max<uint64_t>(frames, 1));
        queued += std::max<uint64_t>(frames, 1);
        const Clock::time_point start = Clock::now();
        output.render_output(out.data(), 512);
        benchmark::DoNotOptimize(out.data());
        const double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        ++periods;
    }
    const double ns = seconds * 1e9 / static_cast<double>(periods);
    report_ratio(state, ns, out.size() * sizeof(float));
    state.counters["percent_of_period"] = ns / (512 * 1e9 / 48000) * 100.0;
    state.counters["underruns"] = static_cast<double>(output.statistics().underruns.load());
    state.counters["wait_callbacks"] = static_cast<double>(output.statistics().wait_callbacks.load());
}
BENCHMARK(BM_RenderPeriod)->Arg(48000)->Arg(32000)->UseManualTime();

double disk_seconds() {
    const char* value = std::getenv("VORN_AUDIO_DISK_SECONDS");
    const double seconds = value != nullptr ? std::atof(value) : 0.0;
    return seconds > 0.0 ? seconds : 2.0;
}

void BM_DiskDriverPlayback(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("vorn-bench-audio-" + std::to_string(getpid()) + ".f32");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    const double seconds = disk_seconds();
    const std::vector<int16_t> dma = tone_dma(800);
    for (auto _ : state) {
        vorn::audio::start_device();
        const Clock::time_point start = Clock::now();
        uint64_t ticks = 0;
        uint64_t skipped = 0;
        uint64_t underruns_at_start = 0;
        bool playing = false;
        double ring_sum = 0.0;
        double ring_min = 1e9;
        double ring_max = 0.0;
        uint64_t ring_samples = 0;
        while (seconds_since(start) < seconds) {
            ++ticks;
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(ticks * 1'000'000'000 / 60));
            if ((vorn::audio::ai_status() & vorn::audio::ai_status_full) != 0) {
                ++skipped;
            } else {
                vorn::audio::queue_samples(dma.data(), dma.size());
            }
            if (!playing && vorn::audio::played_frames() > 0) {
                playing = true;
                underruns_at_start = vorn::audio::underruns();
            }
            if (playing) {
                const double ring = vorn::audio::buffer_ms();
                ring_sum += ring;
                ring_min = std::min(ring_min, ring);
                ring_max = std::max(ring_max, ring);
                ++ring_samples;
            }
        }
        const double elapsed = seconds_since(start);
        vorn::audio::stop();
        state.counters["seconds"] = elapsed;
        state.counters["device_frames_per_s"] = static_cast<double>(fs::file_size(file)) / 8 / elapsed;
        state.counters["underruns_after_start"] = static_cast<double>(vorn::audio::underruns() - underruns_at_start);
        state.counters["dropped_frames"] = static_cast<double>(vorn::audio::dropped_frames());
        state.counters["skipped_dmas"] = static_cast<double>(skipped);
        state.counters["ring_ms_mean"] = ring_samples != 0 ? ring_sum / static_cast<double>(ring_samples) : 0.0;
        state.counters["ring_ms_min"] = ring_samples != 0 ? ring_min : 0.0;
        state.counters["ring_ms_max"] = ring_max;
        state.counters["target_ms"] = vorn::audio::target_ms();
    }
    fs::remove(file);
}
BENCHMARK(BM_DiskDriverPlayback)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
