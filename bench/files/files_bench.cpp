// Reading and writing files the program does not own, through the shared
// library beside the direct code it replaced, in one binary so each figure
// is a ratio of one run:
// - "mods.json" read and parsed: the shared JSON reader (one fstat more, the
//   nesting limit counted while parsing) beside an std::ifstream parsed with
//   the JSON library's stream reading;
// - a mod manifest read and parsed: the shared reader and JSON reader beside
//   open, fstat, read and the JSON library's parse;
// - the durable write with a backup ("mods.json") and without one (a
//   settings file of the shell), beside the writes they replaced;
// - a 32 MiB file (a ROM dump) read whole, and compared with the same bytes
//   in memory (the private ROM copy checked at each start), beside plain
//   POSIX loops: open, fstat, read into uninitialised memory or a 1 MiB
//   buffer, memcmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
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
        vorn::files::write_durably(
            path, text, {.temp_suffix = ".temp", .backup_suffix = ".bak", .backup_max_bytes = vorn::files::MiB});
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

constexpr size_t rom_size = size_t{32} << 20;

// The bytes of the 32 MiB file, and the file holding them.
const std::vector<uint8_t>& rom_bytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> made(rom_size);
        uint32_t state = 0x9E3779B9u;
        for (uint8_t& byte : made) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(state >> 24);
        }
        return made;
    }();
    return bytes;
}

const fs::path& rom_file() {
    static const fs::path path = [] {
        const fs::path made = folder() / "rom.z64";
        std::ofstream(made, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(rom_bytes().data()), static_cast<std::streamsize>(rom_size));
        return made;
    }();
    return path;
}

void BM_Read32MiBPosix(benchmark::State& state) {
    const fs::path& path = rom_file();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        ::fstat(fd, &info);
        const size_t size = static_cast<size_t>(info.st_size);
        std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
        for (size_t done = 0; done < size;) {
            const ssize_t got = ::read(fd, bytes.get() + done, size - done);
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(bytes.get());
    }
}
BENCHMARK(BM_Read32MiBPosix)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Read32MiBShared(benchmark::State& state) {
    const fs::path& path = rom_file();
    for (auto _ : state) {
        std::vector<uint8_t> bytes = vorn::files::read_bytes(path, rom_size);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_Read32MiBShared)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Compare32MiBPosix(benchmark::State& state) {
    const fs::path& path = rom_file();
    const std::vector<uint8_t>& expected = rom_bytes();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        ::fstat(fd, &info);
        bool same = static_cast<size_t>(info.st_size) == expected.size();
        std::vector<uint8_t> buffer(size_t{1} << 20);
        for (size_t done = 0; same && done < expected.size();) {
            const ssize_t got = ::read(fd, buffer.data(), std::min(buffer.size(), expected.size() - done));
            same = got > 0 && std::memcmp(buffer.data(), expected.data() + done, static_cast<size_t>(got)) == 0;
            done += got > 0 ? static_cast<size_t>(got) : 0;
        }
        ::close(fd);
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_Compare32MiBPosix)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Compare32MiBShared(benchmark::State& state) {
    const fs::path& path = rom_file();
    const std::vector<uint8_t>& expected = rom_bytes();
    for (auto _ : state) {
        bool same = vorn::files::file_holds(path, expected);
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_Compare32MiBShared)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
