// The demo cartridge's real game module, built from the demo ROM by the
// setup library with the staged setup resources and Vrc, once for every
// process that needs it (later runs find it current), under a file lock so
// that parallel processes wait for one build.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "setup/build_run.h"

namespace vorn::desktop::test {

inline setup::Options demo_build_options(const std::filesystem::path& rom, const std::filesystem::path& program_dir,
                                         const std::filesystem::path& data) {
    setup::Options options;
    options.rom = rom;
    options.data_dir = data;
    options.resources_dir = program_dir / "setup-resources";
    options.recompiler = program_dir / "Vrc";
    options.allow_download = false;
    options.jobs = 2;
    return options;
}

// Builds (or finds current) the module in `data` and returns the folder
// holding vorn-game.so and its receipt.
inline std::filesystem::path shared_demo_module_folder(const std::filesystem::path& rom,
                                                       const std::filesystem::path& program_dir,
                                                       const std::filesystem::path& data) {
    std::filesystem::create_directories(data);
    const std::string lock_path = data.string() + ".lock";
    const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        throw std::runtime_error("cannot lock " + lock_path);
    }
    const auto runner = [](const setup::Command& command) { return setup::run_command(command); };
    const setup::Reporter quiet{[](int, int, const std::string&) {}, [](const std::string&) {}};
    try {
        setup::run_setup(demo_build_options(rom, program_dir, data), runner, quiet);
    } catch (...) {
        ::close(lock);
        throw;
    }
    ::close(lock);
    return data / "game";
}

// Installs the built module into a storage folder, as the session expects it.
inline void copy_demo_module(const std::filesystem::path& from, const std::filesystem::path& storage) {
    std::filesystem::create_directories(storage / "game");
    for (const char* name : {"vorn-game.so", "receipt.json"}) {
        std::filesystem::copy_file(from / name, storage / "game" / name);
    }
}

}  // namespace vorn::desktop::test
