// SHA-1 and SHA-256 throughput over a 256 MiB buffer, portable and accelerated
// paths side by side. digest/compare.py sets these against OpenSSL and coreutils.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "setup/digest.h"

namespace {

using vorn::setup::DigestPath;

// Measures hashing speed by running one shared buffer through each digest on each path. The buffer
// is filled on first use from a fixed seed, so every benchmark hashes the same bytes and none of
// the filling is timed. Each benchmark hands run() a path and a small lambda, and run() does the
// availability check, the loop and the byte count.
const std::string& buffer() {
    static const std::string bytes = [] {
        std::string data(std::size_t{256} << 20, '\0');
        std::mt19937_64 random(1);
        // Steps of 8 fit exactly, since 256 MiB is a multiple of 8, so the last copy ends at the
        // buffer's end.
        for (std::size_t k = 0; k < data.size(); k += 8) {
            const std::uint64_t value = random();
            std::memcpy(data.data() + k, &value, 8);
        }
        return data;
    }();
    return bytes;
}

template <typename Digest>
void run(benchmark::State& state, DigestPath path, Digest digest) {
    // Checked before the loop, so the accelerated path is reported as skipped where the processor
    // lacks it.
    if (path == DigestPath::accelerated && !vorn::setup::accelerated_digests_available()) {
        state.SkipWithError("no SHA extensions on this processor");
        return;
    }
    const auto bytes = vorn::setup::as_byte_span(buffer());
    for (auto _ : state) benchmark::DoNotOptimize(digest(bytes, path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_Sha1Portable(benchmark::State& s) {
    run(s, DigestPath::portable, [](auto b, auto p) { return vorn::setup::sha1_digest(b, p); });
}
void BM_Sha1Accelerated(benchmark::State& s) {
    run(s, DigestPath::accelerated, [](auto b, auto p) { return vorn::setup::sha1_digest(b, p); });
}
void BM_Sha256Portable(benchmark::State& s) {
    run(s, DigestPath::portable, [](auto b, auto p) { return vorn::setup::sha256_digest(b, p); });
}
void BM_Sha256Accelerated(benchmark::State& s) {
    run(s, DigestPath::accelerated, [](auto b, auto p) { return vorn::setup::sha256_digest(b, p); });
}

BENCHMARK(BM_Sha1Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1Accelerated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Accelerated)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
