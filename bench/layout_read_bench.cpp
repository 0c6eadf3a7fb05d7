// Loading the touch layout at start-up: through the layout store, which
// reads with the shared reader (a non-blocking open, a type and size check
// on the descriptor) and parses with the depth-limited JSON reader, beside
// the direct read and parse the store used before (open, read in 16 KiB
// blocks, the JSON library's own parser). Both read the same default layout
// file from the page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/layout_json.h"
#include "shell/layout_store.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;

// The default layout as a save writes it, in a folder of its own.
class LayoutFile {
public:
    LayoutFile() {
        char pattern[] = "/tmp/vorn-layout-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        path_ = folder_ / "touch-layout-v2.json";
        if (FileLayoutStore(path_).save(layout_to_json(input::make_touch_layout(nullptr)))) {
            throw std::runtime_error("cannot write the layout file");
        }
    }
    ~LayoutFile() { fs::remove_all(folder_); }
    const fs::path& path() const { return path_; }

private:
    fs::path folder_;
    fs::path path_;
};

std::string read_directly(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return bytes;
}

void BM_LayoutDirectRead(benchmark::State& state) {
    const LayoutFile file;
    for (auto _ : state) {
        nlohmann::json document = nlohmann::json::parse(read_directly(file.path()));
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_LayoutDirectRead);

void BM_LayoutThroughTheStore(benchmark::State& state) {
    const LayoutFile file;
    for (auto _ : state) {
        std::optional<nlohmann::json> document = FileLayoutStore(file.path()).load();
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_LayoutThroughTheStore);

}  // namespace
}  // namespace vorn::shell

BENCHMARK_MAIN();
