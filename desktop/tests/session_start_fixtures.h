// Shared pieces of the session start tests: the demo cartridge's ROM in each
// byte order, the threads of this process, and waiting for a condition.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libvrt/src/mods/mod_context.h"
#include "testing/build_paths.h"

namespace vorn::desktop::test {

namespace fs = std::filesystem;

enum class ByteOrder { big_endian, byte_swapped, little_endian };

inline void PrintTo(ByteOrder order, std::ostream* out) {
    static const char* const names[] = {"big_endian", "byte_swapped", "little_endian"};
    *out << names[static_cast<int>(order)];
}

inline std::vector<uint8_t> read_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_file_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The supported ROM (the demo cartridge in a default build), big-endian.
inline const fs::path demo_rom_path = vorn::build_paths::demo_rom();

// The ROM as a dumper may have written it.
inline std::vector<uint8_t> in_byte_order(std::vector<uint8_t> rom, ByteOrder order) {
    for (size_t i = 0; i + 4 <= rom.size(); i += 4) {
        uint8_t* w = rom.data() + i;
        if (order == ByteOrder::byte_swapped) {
            std::swap(w[0], w[1]);
            std::swap(w[2], w[3]);
        } else if (order == ByteOrder::little_endian) {
            std::swap(w[0], w[3]);
            std::swap(w[1], w[2]);
        }
    }
    return rom;
}

// Host threads of this process. The mod context's config-save thread lives
// as long as the process once the runtime reaches the context; it is not
// counted.
inline size_t thread_count() {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != vrt::mods::config_save_thread_name) {
            ++count;
        }
    }
    return count;
}

// Polls until the condition holds; false once the limit passes, which by
// default only a stuck session reaches (a boot flushes the save to disk,
// which a loaded disk makes slow).
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace vorn::desktop::test

#define VORN_REQUIRE_DEMO_ROM()                                                                     \
    if (!std::filesystem::is_regular_file(vorn::desktop::test::demo_rom_path)) {                   \
        GTEST_SKIP() << "the demo cartridge is not built (add demo to VORN_COMPONENTS)";            \
    }
