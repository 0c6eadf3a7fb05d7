// The native interface over the real session running the demo cartridge with
// its real game module (built once by the setup library with the staged
// resources and Vrc, shared with the session's own end-to-end tests): a ROM
// start, the controller reaching the guest, minimize and restore stopping and
// resuming the VI fields, and shutdown ending every thread.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "demo/rom_layout.h"
#include "desktop/session.h"
#include "desktop/tests/session_start_fixtures.h"
#include "setup/build_run.h"
#include "setup/command.h"
#include "shell/native.h"
#include "support/native_rig.h"
#include "support/scratch_folder.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using desktop::test::demo_rom_path;
using desktop::test::thread_count;
using desktop::test::wait_until;

const fs::path program_dir = VORN_PROGRAM_DIR;
// The same folder and lock as the session's end-to-end tests: whichever runs
// first builds the module, the others find it current.
const fs::path shared_module_data = fs::path(VORN_BINARY_DIR) / "desktop" / "session-e2e-module";

constexpr uint32_t button_right = 0x0100;

fs::path demo_module_folder() {
    fs::create_directories(shared_module_data);
    const std::string lock_path = shared_module_data.string() + ".lock";
    const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        throw std::runtime_error("cannot lock " + lock_path);
    }
    setup::Options options;
    options.rom = demo_rom_path;
    options.data_dir = shared_module_data;
    options.resources_dir = program_dir / "setup-resources";
    options.recompiler = program_dir / "Vrc";
    options.allow_download = false;
    options.jobs = 2;
    const setup::Reporter quiet{[](int, int, const std::string&) {}, [](const std::string&) {}};
    try {
        setup::run_setup(options, [](const setup::Command& command) { return setup::run_command(command); }, quiet);
    } catch (...) {
        ::close(lock);
        throw;
    }
    ::close(lock);
    return shared_module_data / "game";
}

// A word of the demo's state record in the newest draw list's memory image.
uint32_t demo_word(int index) {
    auto& session = desktop::Session::instance();
    std::shared_ptr<const gfx::DrawList> list;
    {
        std::lock_guard lock(session.session_mutex);
        list = session.draw_lists[session.latest_frame];
    }
    if (!list) {
        return 0;
    }
    return read_be32(list->rdram, (DEMO_STATE_ADDR & 0x1FFFFFFF) + 4 * static_cast<uint32_t>(index));
}

TEST(NativeSession, DemoRunsTakesTheControllerPausesOnMinimizeAndShutsDown) {
    if (!fs::is_regular_file(demo_rom_path) || !fs::is_directory(program_dir / "setup-resources")) {
        GTEST_SKIP() << "needs the demo cartridge, the setup resources and Vrc";
    }
    unsetenv("VORN_GAME_MODULE");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const fs::path module = demo_module_folder();
    testing::ScratchFolder scratch;
    const fs::path storage = scratch.path() / "data";
    fs::create_directories(storage / "game");
    for (const char* name : {"vorn-game.so", "receipt.json"}) {
        fs::copy_file(module / name, storage / "game" / name);
    }
    const size_t threads_before = thread_count();

    testing::NativeRig rig;
    Native& native = *rig.native;
    native.storage = storage.string();
    auto& session = desktop::Session::instance();
    ASSERT_EQ(native.start_rom_file(demo_rom_path.string()), std::nullopt);
    ASSERT_TRUE(wait_until([] { return demo_word(DEMO_STATE_WORD_FRAMES) >= 10; })) << session.failure_message();

    // Right on the D-pad of port 1 moves the demo's sprite.
    const uint32_t x_before = demo_word(DEMO_STATE_WORD_SPRITE_X);
    native.set_controller(1, button_right, 0, 0);
    EXPECT_TRUE(wait_until([&] { return static_cast<int32_t>(demo_word(DEMO_STATE_WORD_SPRITE_X) - x_before) >= 10; }))
        << "sprite at " << demo_word(DEMO_STATE_WORD_SPRITE_X) << " from " << x_before;
    native.set_controller(1, 0, 0, 0);

    // Minimized, the VI fields stand still; restored, they run again.
    native.lifecycle_event(2);
    EXPECT_TRUE(session.paused_mirror.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let a field in flight finish
    const uint64_t fields_paused = session.vi_fields.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(session.vi_fields.load(), fields_paused);
    native.lifecycle_event(3);
    EXPECT_FALSE(session.paused_mirror.load());
    EXPECT_TRUE(wait_until([&] { return session.vi_fields.load() > fields_paused + 5; }));
    EXPECT_EQ(session.failure_message(), "");

    // Shutdown ends every thread the game started, quickly.
    const auto before = std::chrono::steady_clock::now();
    native.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_FALSE(session.running.load());
    EXPECT_EQ(thread_count(), threads_before);
}

}  // namespace
}  // namespace vorn::shell
