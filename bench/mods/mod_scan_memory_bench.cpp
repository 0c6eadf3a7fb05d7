// Peak memory of a scan of 100 mods beside a scan of an empty mods folder,
// in the same binary. Each scan runs in a child process of its own, forked
// from the same state, and the counters report its peak resident size
// (wait4's ru_maxrss) less that of the empty scan's child. Four folders of
// 100 mods: ordinary mods (a manifest with a settings schema and a 64 KiB
// thumbnail), archives of a few hundred kilobytes whose "mod.json" unpacks to
// 200 MiB, mods whose thumbnails are as large as one may be, and archives of
// about a kilobyte whose manifests are as large as one may be, nearly all
// description. A short run (CTest) makes the large files small.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "bench/support/run_seconds.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/mods/mod_context.h"
#include "testing/mod_kit/scratch_folder.h"
#include "testing/mod_kit/vmod_writer.h"

// A namespace of its own: the benchmark binary is built as one unit.
namespace scan_memory {
namespace {

namespace fs = std::filesystem;
using namespace vorn::testing::mod_kit;
using nlohmann::json;

constexpr int mod_count = 100;
constexpr uint64_t MiB = uint64_t{1} << 20;
const bool short_run = vorn::bench::short_run();
const uint64_t huge_manifest_size = (short_run ? 2 : 200) * MiB;
const uint64_t large_thumbnail_size = short_run ? MiB : vrt::mods::max_thumbnail_size;
const uint64_t wordy_manifest_size = short_run ? MiB / 8 : vrt::mods::max_manifest_size;

std::string random_bytes(size_t size) {
    std::mt19937 rng(1);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(rng());
    return bytes;
}

struct ScanFolders {
    ScanFolders() {
        fs::create_directories(empty);
        fs::create_directories(scratch.path() / "mod_config");
        const json extra = typical_manifest_extras();
        const std::string thumbnail = random_bytes(64 * 1024);
        for (int i = 0; i < mod_count; ++i) {
            const std::string id = "mod_" + std::to_string(i);
            write_zip(ordinary / (id + ".vmod"), {{"mod.json", mod_json(id, "game", extra)}, {"thumb.png", thumbnail}});
        }
        // One archive under 100 names: with one id, even a reader that takes
        // every manifest in whole keeps only one of them.
        std::string manifest = mod_json("huge", "game", {{"description", ""}});
        const std::string empty_description = "\"description\": \"";
        manifest.insert(manifest.find(empty_description) + empty_description.size(),
                        std::string(huge_manifest_size - manifest.size(), 'x'));
        write_zip(huge_manifests / "huge_0.vmod", {{"mod.json", manifest}});
        for (int i = 1; i < mod_count; ++i) {
            fs::create_hard_link(huge_manifests / "huge_0.vmod",
                                 huge_manifests / ("huge_" + std::to_string(i) + ".vmod"));
        }
        for (int i = 0; i < mod_count; ++i) {
            const std::string id = "wordy_" + std::to_string(i);
            std::string wordy = mod_json(id, "game", {{"description", ""}});
            wordy.insert(wordy.find(empty_description) + empty_description.size(),
                         std::string(wordy_manifest_size - wordy.size(), 'x'));
            write_zip(wordy_manifests / (id + ".vmod"), {{"mod.json", wordy}});
        }
        // Sparse files: large to a reader, nothing on the disk.
        for (int i = 0; i < mod_count; ++i) {
            const std::string id = "pictured_" + std::to_string(i);
            write_mod_folder(large_thumbnails / id, {{"mod.json", mod_json(id, "game")}, {"thumb.dds", ""}});
            fs::resize_file(large_thumbnails / id / "thumb.dds", large_thumbnail_size);
        }
    }
    ScratchFolder scratch{"vorn-bench-scan-memory"};
    fs::path empty = scratch.path() / "empty";
    fs::path ordinary = scratch.path() / "ordinary";
    fs::path huge_manifests = scratch.path() / "huge_manifests";
    fs::path large_thumbnails = scratch.path() / "large_thumbnails";
    fs::path wordy_manifests = scratch.path() / "wordy_manifests";
};

ScanFolders& scan_folders() {
    static ScanFolders instance;
    return instance;
}

// The peak resident size in bytes of a child process that scans `folder`
// with a mod context of its own.
uint64_t scan_peak_in_child(const fs::path& folder) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        vrt::set_storage_folder(scan_folders().scratch.path());
        vrt::mods::ModContext context;
        context.add_mod_game_id("game");
        context.discover_mods(folder);
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

void scan_peak(benchmark::State& state, fs::path ScanFolders::*folder) {
    ScanFolders& folders = scan_folders();
    for (auto _ : state) {
        const uint64_t baseline = scan_peak_in_child(folders.empty);
        const uint64_t scanned = scan_peak_in_child(folders.*folder);
        if (baseline == 0 || scanned == 0) {
            state.SkipWithError("a scan failed");
            break;
        }
        state.counters["empty_scan_peak_MiB"] = static_cast<double>(baseline) / MiB;
        state.counters["peak_MiB"] = static_cast<double>(scanned) / MiB;
        state.counters["growth_MiB"] = (static_cast<double>(scanned) - static_cast<double>(baseline)) / MiB;
    }
}

// A peak is the same from one scan to the next: one run of each is enough.
constexpr int iterations = 1;

BENCHMARK_CAPTURE(scan_peak, ordinary_mods, &ScanFolders::ordinary)
    ->Iterations(iterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan_peak, huge_manifests, &ScanFolders::huge_manifests)
    ->Iterations(iterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan_peak, large_thumbnails, &ScanFolders::large_thumbnails)
    ->Iterations(iterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan_peak, wordy_manifests, &ScanFolders::wordy_manifests)
    ->Iterations(iterations)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scan_memory
