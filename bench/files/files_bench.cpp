// Reading and writing files the program does not own, through the shared
// library beside the direct code it replaced, in one binary so each figure
// is a ratio of one run:
// - "mods.json" read and parsed: the shared JSON reader (one fstat more, the
//   nesting limit counted while parsing) beside an std::ifstream parsed with
//   the JSON library's stream reading;
// - a mod manifest read and parsed: the shared reader and JSON reader beside
//   open, fstat, read and the JSON library's parse;
// - the durable write with a backup ("mods.json") and without one (a
//   settings file of the shell), beside the writes they replaced.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A folder for the benchmark's files, removed at exit.
const fs::path& folder() {
    static const struct Folder {
        fs::path path = fs::temp_directory_path() / ("vorn-files-bench-" + std::to_string(::getpid()));
        Folder() { fs::create_directories(path); }
        ~Folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

// "mods.json" of a user with 60 mods, in the file's own text form.
std::string mods_list_text() {
    json document = json::object();
    document["enabled_mods"] = json::array();
    document["mod_order"] = json::array();
    for (int i = 0; i < 60; ++i) {
        const std::string id = "author" + std::to_string(i % 7) + ".mod_number_" + std::to_string(i);
        if (i % 3 != 0) document["enabled_mods"].push_back(id);
        document["mod_order"].push_back(id);
    }
    document["latest_game_mode"] = "story";
    return document.dump(4);
}

// A mod's "mod.json" with a few options.
std::string manifest_text() {
    json document = {{"game_id", "dunehaven"},     {"id", "author.better_camera"},
                     {"display_name", "Better camera"}, {"description", std::string(400, 'd')},
                     {"version", "1.4.2"},          {"authors", {"someone", "someone else"}},
                     {"minimum_recomp_version", "0.2.0"}};
    json options = json::array();
    for (int i = 0; i < 12; ++i) {
        options.push_back({{"id", "option_" + std::to_string(i)},
                           {"name", "Option " + std::to_string(i)},
                           {"type", "Number"},
                           {"min", 0},
                           {"max", 100},
                           {"step", 1},
                           {"precision", 0},
                           {"default", 50}});
    }
    document["config_schema"] = {{"options", options}};
    return document.dump(4);
}

fs::path written(const std::string& name, const std::string& text) {
    const fs::path path = folder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

void BM_ModsListDirect(benchmark::State& state) {
    const fs::path path = written("mods.json", mods_list_text());
    for (auto _ : state) {
        std::ifstream input(path, std::ios::binary);
        json document;
        input >> document;
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_ModsListDirect);

void BM_ModsListShared(benchmark::State& state) {
    const fs::path path = written("mods.json", mods_list_text());
    for (auto _ : state) {
        std::optional<json> document =
            vorn::files::try_read_json(path, 64 * vorn::files::MiB, nullptr, vorn::files::JsonExtent::first_value);
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_ModsListShared);

void BM_ManifestDirect(benchmark::State& state) {
    const fs::path path = written("mod.json", manifest_text());
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        ::fstat(fd, &info);
        std::vector<char> bytes(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        ::close(fd);
        json document = json::parse(bytes.begin(), bytes.end(), nullptr, false, false);
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_ManifestDirect);

void BM_ManifestShared(benchmark::State& state) {
    const fs::path path = written("mod.json", manifest_text());
    for (auto _ : state) {
        const std::optional<std::string> bytes = vorn::files::try_read_text(path, 256 * vorn::files::MiB);
        std::vector<char> copy(bytes->begin(), bytes->end());  // the mod file handle's vector
        json document = vorn::files::parse_json(std::string_view(copy.data(), copy.size()), "mod.json");
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_ManifestShared);

bool fsync_file(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The replaced write with a backup: an std::ofstream on ".temp", flushed
// through a second descriptor, the old file linked as ".bak", renamed over
// the file, the folder flushed.
void write_with_backup_direct(const fs::path& path, const std::string& text) {
    const fs::path temp = fs::path(path) += ".temp", backup = fs::path(path) += ".bak";
    {
        std::ofstream output(temp, std::ios::binary | std::ios::trunc);
        output.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    fsync_file(temp, 0);
    ::unlink(backup.c_str());
    ::link(path.c_str(), backup.c_str());
    ::rename(temp.c_str(), path.c_str());
    fsync_file(path.parent_path(), O_DIRECTORY);
}

// The replaced write without a backup: a truncating open of ".tmp", written,
// flushed, renamed, the folder flushed.
void write_plain_direct(const fs::path& path, const std::string& text) {
    const fs::path temp = fs::path(path) += ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (::write(fd, text.data(), text.size()) < 0) std::perror("write");
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), path.c_str());
    fsync_file(path.parent_path(), O_DIRECTORY);
}

void BM_WriteWithBackupDirect(benchmark::State& state) {
    const fs::path path = folder() / "direct-backup.json";
    const std::string text = mods_list_text();
    for (auto _ : state) write_with_backup_direct(path, text);
}
BENCHMARK(BM_WriteWithBackupDirect)->UseRealTime();

void BM_WriteWithBackupShared(benchmark::State& state) {
    const fs::path path = folder() / "shared-backup.json";
    const std::string text = mods_list_text();
    for (auto _ : state) {
        vorn::files::write_durably(path, text,
                                   {.temp_suffix = ".temp", .backup_suffix = ".bak", .backup_max_bytes = vorn::files::MiB});
    }
}
BENCHMARK(BM_WriteWithBackupShared)->UseRealTime();

void BM_WritePlainDirect(benchmark::State& state) {
    const fs::path path = folder() / "direct-plain.json";
    const std::string text = mods_list_text();
    for (auto _ : state) write_plain_direct(path, text);
}
BENCHMARK(BM_WritePlainDirect)->UseRealTime();

void BM_WritePlainShared(benchmark::State& state) {
    const fs::path path = folder() / "shared-plain.json";
    const std::string text = mods_list_text();
    for (auto _ : state) vorn::files::write_durably(path, text);
}
BENCHMARK(BM_WritePlainShared)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
