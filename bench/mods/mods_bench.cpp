// The mod system's hot paths, each beside a baseline in the same binary:
// applying a BPS patch to a 32 MiB ROM image beside a memcpy of the output
// size, and reading a mod option beside a bare hash-map lookup of the same
// id.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "libvrt/src/mods/bps_patch.h"
#include "libvrt/src/mods/config/config.h"
#include "testing/mod_kit/bps_writer.h"

namespace {

using vorn::testing::mod_kit::BpsWriter;
using Bytes = std::vector<uint8_t>;

constexpr size_t rom_size = size_t{32} << 20;
constexpr size_t piece = 64 * 1024;

const Bytes& rom() {
    static const Bytes bytes = [] {
        Bytes result(rom_size);
        std::mt19937_64 rng(1);
        for (size_t i = 0; i < result.size(); i += 8) {
            const uint64_t word = rng();
            std::memcpy(result.data() + i, &word, 8);
        }
        return result;
    }();
    return bytes;
}

// Every other 64 KiB piece read in place, the rest copied from elsewhere in
// the source: a patch that moves data around.
const Bytes& source_patch() {
    static const Bytes patch = [] {
        BpsWriter writer(rom());
        for (size_t at = 0; at < rom_size; at += 2 * piece) {
            writer.source_read(piece);
            writer.source_copy(piece, at == 0 ? int64_t{rom_size / 2} : -int64_t{piece});
        }
        return writer.finish();
    }();
    return patch;
}

// Runs of one byte, each a literal byte and a TargetCopy of itself.
const Bytes& run_length_patch() {
    static const Bytes patch = [] {
        BpsWriter writer(rom());
        for (size_t at = 0; at < rom_size; at += piece) {
            const uint8_t value = static_cast<uint8_t>(at / piece);
            writer.target_read(Bytes{value});
            writer.target_copy(piece - 1, at == 0 ? 0 : int64_t{1});
        }
        return writer.finish();
    }();
    return patch;
}

void apply(benchmark::State& state, const Bytes& patch) {
    Bytes target;
    for (auto _ : state) {
        if (vrt::mods::apply_bps_patch(rom(), patch, target) != 0) {
            state.SkipWithError("the patch did not apply");
            break;
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rom_size));
}

void BM_MemcpyOutputSize(benchmark::State& state) {
    Bytes target(rom_size);
    for (auto _ : state) {
        std::memcpy(target.data(), rom().data(), rom_size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rom_size));
}
BENCHMARK(BM_MemcpyOutputSize)->Unit(benchmark::kMillisecond);

// The same copy into a fresh vector each time, reserved as a patch's output
// is: the cost of first touching 32 MiB of new memory.
void BM_MemcpyIntoFreshOutput(benchmark::State& state) {
    for (auto _ : state) {
        Bytes target;
        vrt::mods::reserve_patch_output(target, rom_size);
        target.insert(target.end(), rom().begin(), rom().end());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rom_size));
}
BENCHMARK(BM_MemcpyIntoFreshOutput)->Unit(benchmark::kMillisecond);

void BM_BpsSourceReadAndCopy(benchmark::State& state) { apply(state, source_patch()); }
BENCHMARK(BM_BpsSourceReadAndCopy)->Unit(benchmark::kMillisecond);

void BM_BpsRunLengthTargetCopy(benchmark::State& state) { apply(state, run_length_patch()); }
BENCHMARK(BM_BpsRunLengthTargetCopy)->Unit(benchmark::kMillisecond);

constexpr int option_count = 64;

std::string option_id(int i) { return "option_" + std::to_string(i); }

void BM_UnorderedMapLookup(benchmark::State& state) {
    std::unordered_map<std::string, vrt::config::OptionValue> values;
    for (int i = 0; i < option_count; ++i) {
        values[option_id(i)] = static_cast<double>(i);
    }
    const std::string id = option_id(37);
    for (auto _ : state) {
        vrt::config::OptionValue value = values.find(id)->second;
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_UnorderedMapLookup);

void BM_ConfigGetValue(benchmark::State& state) {
    vrt::config::Config config;
    for (int i = 0; i < option_count; ++i) {
        config.add_number_option(option_id(i), "Option", "", 0, 100, 1, 0, false, static_cast<double>(i), false);
    }
    const std::string id = option_id(37);
    for (auto _ : state) {
        vrt::config::OptionValue value = config.get_value(id);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ConfigGetValue);

}  // namespace

BENCHMARK_MAIN();
