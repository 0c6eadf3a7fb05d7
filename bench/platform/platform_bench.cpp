// The file import's copy of a 32 MiB ROM into the storage folder (64 KiB
// blocks through the platform's file streams, with the size check) beside
// std::filesystem::copy_file of the same file, both from the page cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "desktop/import_copy.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t rom_size = 33554432;

struct Files {
    fs::path folder;
    fs::path rom;

    // Makes the private folder, the source ROM and the empty storage folder that both benchmarks
    // work in.
    Files() {
        // mkdtemp replaces the trailing XXXXXX in place and returns a pointer into this string, so
        // the pattern has to be writable and end in those six characters.
        std::string pattern = (fs::temp_directory_path() / "vorn-bench-import-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        rom = folder / "source.z64";
        std::vector<uint32_t> words(rom_size / 4);
        std::mt19937 random(64);
        // The generator has a fixed seed, so the source holds the same 8388608 words on every run.
        for (uint32_t& word : words) word = random();
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // either benchmark opens the file.
        std::ofstream(rom, std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(rom_size));
        fs::create_directories(folder / "storage");
    }
    ~Files() { fs::remove_all(folder); }
};

Files& files() {
    // Built by whichever benchmark asks first, and deleted from disk when the static is destroyed
    // at exit.
    static Files instance;
    return instance;
}

void BM_CopyFileBaseline(benchmark::State& state) {
    const Files& f = files();
    const fs::path target = f.folder / "storage" / "copy.z64";
    for (auto _ : state) {
        fs::copy_file(f.rom, target, fs::copy_options::overwrite_existing);
        // Removing the copy is untimed, and makes the next iteration create a new file as well.
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rom_size));
}
BENCHMARK(BM_CopyFileBaseline)->Unit(benchmark::kMillisecond);

void BM_ImportCopy(benchmark::State& state) {
    const Files& f = files();
    for (auto _ : state) {
        const vorn::desktop::ImportResult result =
            vorn::desktop::copy_into_import_folder(f.rom.string(), vorn::desktop::ImportKind::rom, f.folder / "storage");
        // A failed import ends the run here, before its path is used.
        if (!result.error.empty()) {
            state.SkipWithError(result.error.c_str());
            break;
        }
        state.PauseTiming();
        fs::remove(result.path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rom_size));
}
BENCHMARK(BM_ImportCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
