// From Session::start to the first guest instruction, with its parts:
// reading the 32 MiB ROM, its SHA-1, its XXH3-64, the private copy and
// loading the game module. A process starts one game, so the whole start is
// measured once; the parts are measured on their own in the same process
// (the module load once, before the start, which then finds it loaded).
// Every figure is measured but one: total_ms is a sum of parts measured apart,
// rom_read_ms + module_load_ms + start_without_read_and_load_ms, which stands
// for a start that also reads the ROM and loads the module but was never run
// as one. The start less its parts is not reported: it would mix separate
// runs of the same work and can come out negative. The runtime boots the
// stand-in module "bootable", whose entry function records the time it first
// ran; VORN_BENCH_GAME_MODULE names another module whose load alone is then
// measured. The second benchmark starts the demo cartridge with its real
// module, current and with its private ROM copy in place (a user's usual
// start), beside reading the ROM once and hashing it with SHA-1 in the same
// process. Each process runs one game: run one benchmark per process
// (--benchmark_filter), as CTest does; a second one in the same process
// reports an error.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "desktop/module_loader.h"
#include "desktop/platform_services.h"
#include "desktop/session.h"
#include "desktop/tests/demo_module.h"
#include "libvrt/src/rom_byte_order.h"
#include "libvrt/src/stored_roms.h"
#include "setup/digest.h"
#include "testing/build_paths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A process starts one game: a second benchmark that would start one is skipped.
bool game_started = false;

bool skip_second_game(benchmark::State& state) {
    if (game_started) {
        state.SkipWithError("one game per process: run one benchmark at a time (--benchmark_filter)");
        return true;
    }
    game_started = true;
    return false;
}

void BM_SessionStartToFirstGuestInstruction(benchmark::State& state) {
    if (skip_second_game(state)) {
        return;
    }
    const char* other_module = std::getenv("VORN_BENCH_GAME_MODULE");
    const fs::path module = other_module != nullptr && other_module[0] != '\0'
                                ? fs::path(other_module)
                                : fs::path(vorn::build_paths::bootable_module());
    setenv("VORN_GAME_MODULE", module.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // no sound card needed
    const fs::path storage = fs::temp_directory_path() / ("vorn-bench-session-" + std::to_string(getpid()));
    fs::create_directories(storage);

    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        std::vector<uint8_t> rom = vorn::desktop::read_rom_dump(vorn::build_paths::demo_rom());
        state.counters["rom_read_ms"] = ms_since(t);

        t = Clock::now();
        vrt::normalize_rom_byte_order(rom);
        state.counters["byte_order_ms"] = ms_since(t);

        t = Clock::now();
        benchmark::DoNotOptimize(vorn::setup::sha1_hex(vorn::setup::ByteSpan(rom.data(), rom.size())));
        state.counters["sha1_ms"] = ms_since(t);

        t = Clock::now();
        benchmark::DoNotOptimize(vrt::rom_hash(rom));
        state.counters["xxh3_ms"] = ms_since(t);

        t = Clock::now();
        vorn::desktop::Session::save_rom_copy(rom, storage);
        state.counters["private_copy_ms"] = ms_since(t);

        t = Clock::now();
        vorn::desktop::game::load_module(storage);
        state.counters["module_load_ms"] = ms_since(t);

        void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        const auto* entry_ns =
            handle != nullptr ? static_cast<const int64_t*>(dlsym(handle, "bootable_module_entry_ns")) : nullptr;
        if (entry_ns == nullptr) {
            // Another module: only its load was measured.
            if (handle != nullptr) {
                dlclose(handle);
            }
            continue;
        }
        // The whole start again (the module is loaded already): checks,
        // hashes, copy and runtime start up to the entry function.
        const int64_t start_ns = now_ns();
        vorn::desktop::Session::instance().start(std::move(rom), storage, true, false);
        while (__atomic_load_n(entry_ns, __ATOMIC_SEQ_CST) == 0) {
            std::this_thread::yield();
        }
        const double start_ms = static_cast<double>(__atomic_load_n(entry_ns, __ATOMIC_SEQ_CST) - start_ns) / 1e6;
        state.counters["start_without_read_and_load_ms"] = start_ms;
        // Parts measured apart, added up: not one measured start.
        state.counters["total_ms"] = start_ms + state.counters["rom_read_ms"] + state.counters["module_load_ms"];
        vorn::desktop::Session::instance().stop();
        dlclose(handle);
    }
    std::error_code ignored;
    fs::remove_all(storage, ignored);
}
BENCHMARK(BM_SessionStartToFirstGuestInstruction)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SessionStartWithDemoModule(benchmark::State& state) {
    if (skip_second_game(state)) {
        return;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    unsetenv("VORN_GAME_MODULE");
    const fs::path module = vorn::desktop::test::shared_demo_module_folder(
        vorn::build_paths::demo_rom(), vorn::build_paths::program_dir(),
        fs::path(vorn::build_paths::binary_dir()) / "desktop" / "session-e2e-module");
    const fs::path storage = fs::temp_directory_path() / ("vorn-bench-session-demo-" + std::to_string(getpid()));
    fs::remove_all(storage);
    vorn::desktop::test::copy_demo_module(module, storage);
    vorn::desktop::Session& session = vorn::desktop::Session::instance();

    for (auto _ : state) {
        // The baseline, which also leaves the ROM in the page cache as a
        // second start finds it.
        Clock::time_point t = Clock::now();
        std::vector<uint8_t> rom = vorn::desktop::read_rom_dump(vorn::build_paths::demo_rom());
        benchmark::DoNotOptimize(vorn::setup::sha1_hex(vorn::setup::ByteSpan(rom.data(), rom.size())));
        const double baseline_ms = ms_since(t);
        vorn::desktop::Session::save_rom_copy(rom, storage);

        t = Clock::now();
        session.start_from_file(vorn::build_paths::demo_rom(), storage);
        const double start_ms = ms_since(t);
        while (session.tasks.load() == 0 && session.failure_message().empty()) {
            std::this_thread::yield();
        }
        state.counters["read_and_sha1_ms"] = baseline_ms;
        state.counters["start_call_ms"] = start_ms;
        state.counters["first_task_ms"] = ms_since(t);
        state.counters["start_to_baseline"] = start_ms / baseline_ms;
        if (!session.failure_message().empty()) {
            state.SkipWithError(session.failure_message().c_str());
        }
        session.stop();
    }
    std::error_code ignored;
    fs::remove_all(storage, ignored);
}
BENCHMARK(BM_SessionStartWithDemoModule)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
