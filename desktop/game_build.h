// The in-app build of the game module: runs the setup library's build on a
// worker thread with the ROM the session holds, turns its step reports into
// one progress text, and hands the ROM bytes back when the module is built.
// Destroying a running build cancels the programs it runs and waits for the
// worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "setup/command.h"
#include "setup/setup_types.h"

namespace vorn::desktop {

class GameBuild {
public:
    struct Impl;

    struct Status {
        bool running = false;
        bool failed = false;
        std::string message;
        std::vector<std::uint8_t> rom;  // the ROM bytes of a build that finished without failing
    };

    // The build itself; vorn::setup::run_setup unless a test gives another.
    using SetupFunction = std::function<setup::SetupResult(const setup::Options&, const setup::CommandRunner&,
                                                           const setup::Reporter&)>;

    GameBuild();
    explicit GameBuild(SetupFunction setup);
    ~GameBuild();
    GameBuild(const GameBuild&) = delete;
    GameBuild& operator=(const GameBuild&) = delete;

    // Replaces the build the next start runs (tests; ignored while one runs).
    void set_setup_function(SetupFunction setup);

    // Both do nothing while a build runs.
    void start(setup::Options options, setup::CommandRunner runner);
    void start_from_rom(std::vector<std::uint8_t>&& rom, const std::filesystem::path& storage);

    // Empty when no build exists; a finished build is reported exactly once.
    std::unique_ptr<Status> poll();
    bool running() const;

private:
    SetupFunction setup_;
    std::shared_ptr<Impl> impl;
    std::thread worker;
};

// The Options of an in-app build for the storage folder (no ROM bytes yet).
setup::Options make_build_options(const std::filesystem::path& storage);
// The setup resources shipped with the application, or an empty path.
std::filesystem::path setup_resources_folder();
// VORN_RECOMPILER when set and non-empty, else the Vrc beside the application, else empty.
std::filesystem::path find_recompiler();
// The installed module is the one this application would build. Never throws
// for file errors.
bool game_module_current(const std::filesystem::path& storage);
// Everything an in-app build needs is present.
bool game_build_available();

}  // namespace vorn::desktop
