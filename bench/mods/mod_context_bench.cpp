// The mod context's scan, its value writes and its "mods.json" rewrite, each
// beside a baseline in the same binary: bare libzip or std::ifstream reads
// and nlohmann parses of the same "mod.json" files; a bare mutex and enqueue
// of the same request; write_mods_list_file on its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <semaphore>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "bench/support/run_seconds.h"
#include "blockingconcurrentqueue.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/mod_services.h"
#include "libvrt/src/mods/mod_context.h"
#include "libvrt/src/mods/mods_list_file.h"
#include "testing/mod_kit/scratch_folder.h"
#include "testing/mod_kit/vmod_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn::testing::mod_kit;
using nlohmann::json;

constexpr int mod_count = 1000;

// 1,000 zip mods and 1,000 folder mods, made once.
struct ModFolders {
    ModFolders() {
        vrt::set_storage_folder(scratch.path());
        fs::create_directories(scratch.path() / "mod_config");
        const json schema = typical_manifest_extras();
        for (int i = 0; i < mod_count; ++i) {
            const std::string id = "mod_" + std::to_string(i);
            const std::string manifest = mod_json(id, "game", schema);
            write_zip(zips / (id + ".vmod"), {{"mod.json", manifest}});
            write_mod_folder(folders / id, {{"mod.json", manifest}});
        }
    }
    ScratchFolder scratch{"vorn-bench-mods"};
    fs::path zips = scratch.path() / "zips";
    fs::path folders = scratch.path() / "folders";
};

ModFolders& mod_folders() {
    static ModFolders instance;
    return instance;
}

// Sends the scan's "Opening mod" lines to /dev/null while it lives.
class QuietStdout {
public:
    QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

void scan(benchmark::State& state, const fs::path& folder) {
    vrt::mods::ModContext context;
    context.add_mod_game_id("game");
    QuietStdout quiet;
    for (auto _ : state) {
        if (!context.discover_mods(folder).empty() || context.opened_mod_count() != mod_count) {
            state.SkipWithError("a mod failed to open");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * mod_count);
}

void BM_ScanZipMods(benchmark::State& state) { scan(state, mod_folders().zips); }
BENCHMARK(BM_ScanZipMods)->Unit(benchmark::kMillisecond);

void BM_BareZipManifestReads(benchmark::State& state) {
    const fs::path folder = mod_folders().zips;
    for (auto _ : state) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            int error = 0;
            zip_t* archive = zip_open(entry.path().c_str(), ZIP_RDONLY, &error);
            zip_stat_t stat;
            zip_stat(archive, "mod.json", 0, &stat);
            std::string text(stat.size, '\0');
            zip_file_t* file = zip_fopen(archive, "mod.json", 0);
            zip_fread(file, text.data(), text.size());
            zip_fclose(file);
            zip_discard(archive);
            benchmark::DoNotOptimize(json::parse(text));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * mod_count);
}
BENCHMARK(BM_BareZipManifestReads)->Unit(benchmark::kMillisecond);

void BM_ScanFolderMods(benchmark::State& state) { scan(state, mod_folders().folders); }
BENCHMARK(BM_ScanFolderMods)->Unit(benchmark::kMillisecond);

void BM_BareFolderManifestReads(benchmark::State& state) {
    const fs::path folder = mod_folders().folders;
    for (auto _ : state) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            std::ifstream input(entry.path() / "mod.json", std::ios::binary);
            std::stringstream text;
            text << input.rdbuf();
            benchmark::DoNotOptimize(json::parse(text.str()));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * mod_count);
}
BENCHMARK(BM_BareFolderManifestReads)->Unit(benchmark::kMillisecond);

// A context that opened the folder mods and applied an empty list.
struct OpenedContext {
    explicit OpenedContext(std::chrono::milliseconds quiet_period) : context(quiet_period) {
        context.add_mod_game_id("game");
        context.set_mods_list_path(mod_folders().scratch.path() / "mods.json");
        QuietStdout quiet;
        context.discover_mods(mod_folders().folders);
        context.apply_mods_list_file();
    }
    vrt::mods::ModContext context;
};

void BM_BareMutexAndEnqueue(benchmark::State& state) {
    std::mutex mutex;
    moodycamel::BlockingConcurrentQueue<vrt::mods::ModConfigRequest> queue;
    std::thread consumer([&] {
        vrt::mods::ModConfigRequest request;
        do {
            queue.wait_dequeue(request);
        } while (!std::holds_alternative<vrt::mods::ModConfigQueueEnd>(request));
    });
    const std::string mod_id = "mod_500";
    for (auto _ : state) {
        std::lock_guard lock(mutex);
        queue.enqueue(vrt::mods::ModConfigQueueSaveMod{mod_id});
    }
    queue.enqueue(vrt::mods::ModConfigQueueEnd{});
    consumer.join();
}
BENCHMARK(BM_BareMutexAndEnqueue);

void BM_WriteConfigValue(benchmark::State& state) {
    // A quiet period longer than the run: nothing is written meanwhile.
    OpenedContext opened(std::chrono::hours(1));
    const size_t index = opened.context.opened_mods_by_id.at("mod_500");
    double level = 0;
    for (auto _ : state) {
        opened.context.write_config_value(index, "level", level);
        level = level < 10 ? level + 1 : 0;
    }
    opened.context.forget_opened_mods();  // nothing left to write at the end
}
BENCHMARK(BM_WriteConfigValue);

// Both list writes are timed from their start to their rename into place,
// and both follow the previous rename after the same idle time: a file flush
// also flushes what the whole machine queued for the disk since the last
// one, so a write right after another would flush next to nothing.
constexpr auto idle_time = std::chrono::milliseconds(70);

// The idle time plus up to 10 ms more at random: the disk's flush time
// steps with the moment a write reaches it, and a loop of fixed period would
// hand one kind of write the same step every time.
void idle(std::chrono::milliseconds less = std::chrono::milliseconds(0)) {
    static std::mt19937 random(1);
    std::uniform_int_distribution<int> extra_us(0, 10000);
    std::this_thread::sleep_for(idle_time - less + std::chrono::microseconds(extra_us(random)));
}
// Enough writes for a median where one flush takes 2 ms and the next 16; a
// short run takes a few.
const int write_count = vorn::bench::short_run() ? 5 : 50;

// Seen through inotify, as a reader of the folder would see it.
class RenameWatch {
public:
    explicit RenameWatch(const fs::path& folder) : watch_(::inotify_init1(IN_CLOEXEC)) {
        ::inotify_add_watch(watch_, folder.c_str(), IN_MOVED_TO);
    }
    ~RenameWatch() { ::close(watch_); }

    void wait_for(const std::string& name) {
        alignas(inotify_event) char events[4096];
        for (bool renamed = false; !renamed;) {
            const ssize_t got = ::read(watch_, events, sizeof(events));
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                renamed = renamed || (event->len > 0 && name == event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int watch_;
};

// Write times, reported as their median beside the mean, which a flush
// that now and then takes ten times the usual pulls far up.
class WriteTimes {
public:
    void add(std::chrono::steady_clock::duration elapsed) {
        seconds_.push_back(std::chrono::duration<double>(elapsed).count());
    }
    double median_ms() {
        std::nth_element(seconds_.begin(), seconds_.begin() + seconds_.size() / 2, seconds_.end());
        return seconds_.empty() ? 0.0 : seconds_[seconds_.size() / 2] * 1e3;
    }

private:
    std::vector<double> seconds_;
};

// write_mods_list_file of the same contents as the save thread's list, on a
// thread of its own as the save thread's write is, into "direct.json".
class DirectListWrite {
public:
    explicit DirectListWrite(vrt::mods::ModContext& context)
        : path_(mod_folders().scratch.path() / "direct.json"),
          game_mode_(context.latest_game_mode()),
          enabled_(context.enabled_mods) {
        for (const size_t index : context.opened_mods_order) {
            order_.push_back(context.opened_mods[index].manifest.mod_id);
        }
    }
    ~DirectListWrite() {
        if (writer_.joinable()) {
            writer_.join();
        }
    }

    // The time to the rename; mod_500 is listed as enabled or not, as the
    // save thread's list has it after the same toggle. The folder is flushed
    // after the rename, as the save thread does it, outside the measured time.
    std::chrono::steady_clock::duration run(RenameWatch& renames, bool enable) {
        if (writer_.joinable()) {
            writer_.join();
        }
        if (enable) {
            enabled_.insert("mod_500");
        } else {
            enabled_.erase("mod_500");
        }
        std::binary_semaphore go(0);
        writer_ = std::thread([&] {
            go.acquire();
            vrt::mods::write_mods_list_file(path_, game_mode_, enabled_, order_);
        });
        const auto start = std::chrono::steady_clock::now();
        go.release();
        renames.wait_for(path_.filename().string());
        return std::chrono::steady_clock::now() - start;
    }

private:
    fs::path path_;
    std::string game_mode_;
    std::unordered_set<std::string> enabled_;
    std::vector<std::string> order_;
    std::thread writer_;
};

void BM_WriteModsListFile(benchmark::State& state) {
    OpenedContext opened(std::chrono::hours(1));
    DirectListWrite direct(opened.context);
    RenameWatch renames(mod_folders().scratch.path());
    WriteTimes times;
    bool enable = false;
    for (auto _ : state) {
        const auto elapsed = direct.run(renames, enable = !enable);
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        times.add(elapsed);
        idle();
    }
    state.counters["median_ms"] = times.median_ms();
}
BENCHMARK(BM_WriteModsListFile)->UseManualTime()->Iterations(write_count)->Unit(benchmark::kMillisecond);

// From the last change to "mods.json" being renamed into place, less the
// quiet period: what the save thread adds to the write itself. A direct
// write goes before each, so that both medians come from the same stretch
// of a disk whose flush time changes from one second to the next.
void BM_ListRewriteAfterQuietPeriod(benchmark::State& state) {
    constexpr auto quiet_period = std::chrono::milliseconds(20);
    OpenedContext opened(quiet_period);
    DirectListWrite direct(opened.context);
    RenameWatch renames(mod_folders().scratch.path());
    WriteTimes times;
    WriteTimes direct_times;
    bool enable = false;
    for (auto _ : state) {
        enable = !enable;
        direct_times.add(direct.run(renames, enable));
        idle(quiet_period);
        const auto start = std::chrono::steady_clock::now();
        opened.context.set_mod_enabled("mod_500", enable, true);
        renames.wait_for("mods.json");
        const auto elapsed = std::chrono::steady_clock::now() - start - quiet_period;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        times.add(elapsed);
        idle();
    }
    state.counters["median_ms"] = times.median_ms();
    state.counters["direct_median_ms"] = direct_times.median_ms();
    state.counters["ratio"] = state.counters["median_ms"] / state.counters["direct_median_ms"];
}
BENCHMARK(BM_ListRewriteAfterQuietPeriod)->UseManualTime()->Iterations(write_count)->Unit(benchmark::kMillisecond);

}  // namespace
