// How long the runtime takes to come up and to go down with the hand-written
// guest program: from vrt::start to the first guest instruction of the main
// thread, and from vrt::quit (with every guest thread blocked) to vrt::start
// returning. The runtime starts once per process, so each iteration runs in
// a child process and reports its two figures through a pipe. The baseline
// is starting and joining one plain host thread.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "libvrt/src/game_registry.h"
#include "testing/guest_program/guest_program.h"
#include "testing/runtime_host/runtime_host.h"

namespace {

namespace fs = std::filesystem;
namespace program = vorn::testing::guest_program;
namespace runtime_host = vorn::testing::runtime_host;

struct Figures {
    int64_t start_ns = -1;
    int64_t quit_ns = -1;
};

void run_child(int output, int iteration) {
    const fs::path storage =
        fs::temp_directory_path() / ("vorn-boot-bench-" + std::to_string(::getpid()) + "-" + std::to_string(iteration));
    fs::create_directories(storage);
    Figures figures;
    {
        program::install(storage);
        vrt::start_game(program::game_id, "");
        runtime_host::RuntimeThread runtime(runtime_host::make_configuration());
        if (program::wait_for_step("done")) {
            figures.start_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(program::main_started_at() -
                                                                                     runtime.started_at())
                                   .count();
            runtime.quit_and_join();
            figures.quit_ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(runtime.returned_at() - runtime.quit_at()).count();
        }
    }
    std::error_code ignored;
    fs::remove_all(storage, ignored);
    const bool written = ::write(output, &figures, sizeof(figures)) == static_cast<ssize_t>(sizeof(figures));
    ::_exit(written ? 0 : 1);
}

Figures run_once(int iteration) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        run_child(pipe_ends[1], iteration);
    }
    ::close(pipe_ends[1]);
    Figures figures;
    if (::read(pipe_ends[0], &figures, sizeof(figures)) != static_cast<ssize_t>(sizeof(figures))) {
        figures = {};
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return figures;
}

// range(0): 0 reports the start, 1 the quit.
void BM_RuntimeBoot(benchmark::State& state) {
    const bool quit = state.range(0) == 1;
    int iteration = 0;
    double start_total = 0;
    double quit_total = 0;
    for (auto _ : state) {
        const Figures figures = run_once(iteration++);
        if (figures.start_ns < 0 || figures.quit_ns < 0) {
            state.SkipWithError("the guest program did not finish");
            break;
        }
        start_total += static_cast<double>(figures.start_ns) / 1e6;
        quit_total += static_cast<double>(figures.quit_ns) / 1e6;
        state.SetIterationTime(static_cast<double>(quit ? figures.quit_ns : figures.start_ns) / 1e9);
    }
    state.counters["start_ms"] = benchmark::Counter(start_total, benchmark::Counter::kAvgIterations);
    state.counters["quit_ms"] = benchmark::Counter(quit_total, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RuntimeBoot)->Arg(0)->Arg(1)->ArgNames({"quit"})->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_HostThreadStartJoin(benchmark::State& state) {
    for (auto _ : state) {
        std::thread thread([] {});
        thread.join();
    }
}
BENCHMARK(BM_HostThreadStartJoin)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
