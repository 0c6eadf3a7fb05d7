#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "setup/command.h"
#include "setup/platform.h"
#include "setup/setup_error.h"

namespace vorn::setup {

// SHA-1 of the one supported ROM dump, normalized to the native byte order
// (a build setting).
std::string supported_rom_sha1();

// The settings of one build run.
struct Options {
    std::filesystem::path rom;
    std::optional<std::string> rom_bytes;  // ROM already in memory; `rom` is then not read
    std::filesystem::path data_dir;
    std::filesystem::path resources_dir;
    std::filesystem::path recompiler;
    std::optional<std::filesystem::path> compiler;  // the only compiler tried when set
    std::string cc;                                 // value of CC
    bool force = false;
    bool keep_work = false;
    bool allow_download = true;
    bool use_zig = false;
    std::optional<Platform> target;  // no value: the running host
    std::optional<std::filesystem::path> ndk;
    std::uint32_t jobs = 4;
    std::string rom_sha1 = supported_rom_sha1();
    // Raised (from any thread or a signal handler) to stop the build: the
    // running programs' process groups are ended, no step starts after it, and
    // run_setup throws SetupError(cancelled_message) with its work folder removed.
    const std::atomic<bool>* cancel = nullptr;
};

struct SetupResult {
    std::filesystem::path module;
    bool built = false;
    std::string compiler;  // family + ": " + version; empty when nothing was built
    std::filesystem::path log_dir;
};

// Progress of a build run. `detail` may be called from batch workers, one call at a time.
struct Reporter {
    std::function<void(int index, int total, const std::string& text)> step;
    std::function<void(const std::string& text)> detail;
};

}  // namespace vorn::setup
