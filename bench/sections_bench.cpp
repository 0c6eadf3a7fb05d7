// get_function, asked on every indirect call of the recompiled game, beside
// the cheapest possible lookup: indexing a plain array of the same functions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "libvrt/src/sections.h"

namespace {

constexpr size_t function_count = 20000;
constexpr size_t lookup_count = 1 << 16;

void target(uint8_t*, vrt_context*) {}

struct Table {
    std::vector<uint32_t> addresses;     // function addresses, random over the 8 MiB of RAM
    std::vector<vrt_func_t*> functions;  // the baseline's array
    // One random sequence of lookups, as indices for the baseline and as
    // the same functions' addresses for get_function.
    std::vector<uint32_t> lookup_indices;
    std::vector<int32_t> lookup_addresses;

    Table() {
        std::mt19937 random(2024);
        std::vector<uint32_t> words(0x00800000 / 4);
        for (uint32_t i = 0; i < words.size(); ++i) {
            words[i] = 0x80000000u + 4 * i;
        }
        std::shuffle(words.begin(), words.end(), random);
        addresses.assign(words.begin(), words.begin() + function_count);
        functions.assign(function_count, target);
        for (uint32_t address : addresses) {
            vrt::set_function_at(static_cast<int32_t>(address), target);
        }
        for (size_t i = 0; i < lookup_count; ++i) {
            const auto index = static_cast<uint32_t>(random() % function_count);
            lookup_indices.push_back(index);
            lookup_addresses.push_back(static_cast<int32_t>(addresses[index]));
        }
    }
};

const Table& table() {
    static const Table instance;
    return instance;
}

// Makes the lookup's result live in a register. benchmark::DoNotOptimize may
// pass it as a memory operand, which lets the compiler name the array element
// instead of loading it, so the baseline would not look anything up at all.
inline void keep_in_register(vrt_func_t* func) { asm volatile("" : : "r"(func)); }

void BM_ArrayIndexBaseline(benchmark::State& state) {
    const Table& t = table();
    size_t i = 0;
    for (auto _ : state) {
        keep_in_register(t.functions[t.lookup_indices[i]]);
        i = (i + 1) & (lookup_count - 1);
    }
}
BENCHMARK(BM_ArrayIndexBaseline);

// The recompiled code reaches get_function through a call (the host table),
// never inline: the same array index behind a call shows how much of the
// gap to the baseline is the call itself.
[[gnu::noinline]] vrt_func_t* index_behind_call(const std::vector<vrt_func_t*>& functions, uint32_t index) {
    return functions[index];
}

void BM_ArrayIndexBehindCall(benchmark::State& state) {
    const Table& t = table();
    size_t i = 0;
    for (auto _ : state) {
        keep_in_register(index_behind_call(t.functions, t.lookup_indices[i]));
        i = (i + 1) & (lookup_count - 1);
    }
}
BENCHMARK(BM_ArrayIndexBehindCall);

void BM_GetFunction(benchmark::State& state) {
    const Table& t = table();
    size_t i = 0;
    for (auto _ : state) {
        keep_in_register(get_function(t.lookup_addresses[i]));
        i = (i + 1) & (lookup_count - 1);
    }
}
BENCHMARK(BM_GetFunction);

}  // namespace

BENCHMARK_MAIN();
