/*
 * Prepares the demo's game module for end-to-end tests and reads the demo's state out of captured
 * frames. SetUp gets the module from a build folder shared between processes under a file lock,
 * then copies it into the test's own storage. Once a session runs, demo_word takes the newest draw
 * list under the session mutex and reads from the memory image it carries.
 */
#include "demo_session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

#include "demo/rom_layout.h"
#include "desktop/session.h"
#include "desktop/tests/session_start_fixtures.h"
#include "setup/build_run.h"
#include "setup/command.h"
#include "shell/native.h"
#include "testing/build_paths.h"

namespace vorn::shell::testing {

namespace fs = std::filesystem;

namespace {

const fs::path program_dir = vorn::build_paths::program_dir();
// The same folder and lock as the session's end-to-end tests: whichever runs
// first builds the module, the others find it current.
const fs::path shared_module_data = fs::path(vorn::build_paths::binary_dir()) / "desktop" / "session-e2e-module";

}  // namespace

fs::path demo_module_folder() {
    fs::create_directories(shared_module_data);
    const std::string lock_path = shared_module_data.string() + ".lock";
    // O_CLOEXEC keeps the descriptor from programs the setup starts; one that outlived this call
    // would otherwise go on holding the lock.
    const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        throw std::runtime_error("cannot lock " + lock_path);
    }
    setup::Options options;
    options.rom = desktop::test::demo_rom_path;
    options.data_dir = shared_module_data;
    options.resources_dir = program_dir / "setup-resources";
    options.recompiler = program_dir / "Vrc";
    options.allow_download = false;
    options.jobs = 2;
    const setup::Reporter quiet{[](int, int, const std::string&) {}, [](const std::string&) {}};
    try {
        // Closing the descriptor releases the lock, so both the normal and the throwing path do
        // it.
        setup::run_setup(options, [](const setup::Command& command) { return setup::run_command(command); }, quiet);
    } catch (...) {
        ::close(lock);
        throw;
    }
    ::close(lock);
    return shared_module_data / "game";
}

std::shared_ptr<const gfx::DrawList> newest_draw_list() {
    auto& session = desktop::Session::instance();
    std::lock_guard lock(session.session_mutex);
    // The returned shared pointer keeps the list alive after the session reuses its slot.
    return session.draw_lists[session.latest_frame];
}

uint32_t demo_word(const gfx::DrawList* list, int index) {
    if (!list) {
        return 0;
    }
    // The mask drops the top three address bits, leaving an offset into rdram. Index 3 reads the
    // big-endian word 12 bytes into the record.
    return read_be32(list->rdram, (DEMO_STATE_ADDR & 0x1FFFFFFF) + 4 * static_cast<uint32_t>(index));
}

// The temporary shared pointer lives until the full expression ends, so the raw pointer stays
// valid during the read.
uint32_t demo_word(int index) { return demo_word(newest_draw_list().get(), index); }

void DemoSessionTest::SetUp() {
    if (!fs::is_regular_file(desktop::test::demo_rom_path) || !fs::is_directory(program_dir / "setup-resources")) {
        GTEST_SKIP() << "needs the demo cartridge, the setup resources and Vrc";
    }
    unsetenv("VORN_GAME_MODULE");
    // SDL's dummy driver lets the tests run without a sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const fs::path module = demo_module_folder();
    fs::create_directories(storage / "game");
    for (const char* name : {"vorn-game.so", "receipt.json"}) {
        // copy_file throws if the target exists, so storage must start without these files.
        fs::copy_file(module / name, storage / "game" / name);
    }
}

}  // namespace vorn::shell::testing
