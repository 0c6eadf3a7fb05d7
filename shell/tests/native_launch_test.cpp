// Starting the game and importing files through the native interface, over
// the process's real session (one game per process, so one scenario per
// test), the stand-in game modules and the import worker with a fake dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "desktop/file_import.h"
#include "desktop/session.h"
#include "desktop/tests/fake_module/fake_modules.h"
#include "shell/native.h"
#include "support/native_rig.h"
#include "support/scratch_folder.h"
#include "testing/build_paths.h"
#include "testing/fake_dialog/fake_dialog.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using desktop::testing::fake_module;
using testing::NativeRig;

const fs::path demo_rom = vorn::build_paths::demo_rom();
constexpr int32_t progress = 0, status = 1, error = 2, needs_rom = 3;

#define REQUIRE_DEMO_ROM()                                                            \
    if (!fs::is_regular_file(demo_rom) || !fs::is_regular_file(fake_module("bootable"))) { \
        GTEST_SKIP() << "the demo cartridge or the stand-in game modules are not built";    \
    }

// A Native whose storage folder is a scratch folder, with no module override
// and no in-app build.
class NativeLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("VORN_GAME_MODULE");
        setenv("SDL_AUDIODRIVER", "dummy", 1);  // no sound card needed
        native.storage = storage.string();
        desktop::clean_import_temporaries(native.storage);
        session.build_available = [] { return false; };
    }
    void TearDown() override {
        desktop::finish_imports();
        session.stop();
    }

    // Waits for the import worker's result and hands it to poll_notice.
    std::optional<Notice> poll_until_notice() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto notice = native.poll_notice()) {
                return notice;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }

    // Imports `file` as a game module through the dialog; the notice and the log.
    std::pair<std::optional<Notice>, std::string> import_module_file(const fs::path& file) {
        dialog.answer(file.string() + "\n", 0);
        EXPECT_EQ(native.choose_module_file(), std::nullopt);
        ::testing::internal::CaptureStdout();
        auto notice = poll_until_notice();
        return {notice, ::testing::internal::GetCapturedStdout()};
    }

    vorn::testing::FakeDialog dialog;
    testing::ScratchFolder scratch;
    fs::path storage = scratch.path() / "storage";
    NativeRig rig;
    Native& native = *rig.native;
    desktop::Session& session = desktop::Session::instance();
};

// A problem the running game survives (a save that could not be written)
// reaches the launcher and the pause banner as an error notice, once.
TEST_F(NativeLaunch, ARuntimeNoticeIsShownAsAnErrorOnce) {
    session.post_notice("Could not save the game to vorn.fla (No space left on device)");
    const std::optional<Notice> notice = native.poll_notice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, error);
    EXPECT_EQ(notice->text, "Could not save the game to vorn.fla (No space left on device)");
    EXPECT_EQ(native.poll_notice(), std::nullopt);
}

TEST_F(NativeLaunch, RomFileStartsTheGameAndResetsTheGameState) {
    REQUIRE_DEMO_ROM();
    setenv("VORN_GAME_MODULE", fake_module("bootable").c_str(), 1);
    native.module_rejected = true;
    native.guest_in_game = true;
    native.guest_ui.mode = "game";
    native.minimap_view.field = 9;
    native.image_rect_valid = true;
    EXPECT_EQ(native.start_rom_file(demo_rom.string()), std::nullopt) << session.failure_message();
    EXPECT_TRUE(session.running.load());
    EXPECT_FALSE(native.module_rejected);
    EXPECT_FALSE(native.guest_in_game);
    EXPECT_EQ(native.guest_ui.mode, "unknown");
    EXPECT_EQ(native.guest_ui.guest_mode, -1);
    EXPECT_EQ(native.minimap_view.field, 0u);
    EXPECT_FALSE(native.image_rect_valid);
    EXPECT_EQ(native.private_rom_path(), (storage / "vorn-ntsc-u.z64").string());
    // One game per process: the session's refusal comes back as the text.
    EXPECT_EQ(native.start_rom_file(demo_rom.string()),
              "Runtime supports one session per process; restart to change ROM");
}

TEST_F(NativeLaunch, FailedStartsReturnTheirTextAndAModuleErrorMarksAnExistingModule) {
    REQUIRE_DEMO_ROM();
    struct Case {
        const char* name;
        const char* module;  // VORN_GAME_MODULE, or none
        std::string rom;
        bool module_error;
        bool reported_rejected;
    };
    const fs::path short_rom = scratch.path() / "short.z64";
    std::ofstream(short_rom) << "not a ROM";
    const Case cases[] = {
        {"broken module file", "ABI_2", demo_rom.string(), true, true},
        {"no module file", nullptr, demo_rom.string(), true, false},
        {"short ROM", "bootable", short_rom.string(), false, false},
        {"missing ROM", "bootable", (scratch.path() / "none.z64").string(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.module) {
            setenv("VORN_GAME_MODULE", fake_module(c.module).c_str(), 1);
        } else {
            unsetenv("VORN_GAME_MODULE");
        }
        native.module_rejected = false;
        native.launch_readiness();  // the cache is current now
        const auto text = native.start_rom_file(c.rom);
        ASSERT_TRUE(text.has_value());
        EXPECT_FALSE(text->empty());
        EXPECT_EQ(native.module_rejected, c.module_error);
        EXPECT_EQ(native.readiness_valid, !c.module_error);
        EXPECT_EQ(native.launch_readiness().module_rejected, c.reported_rejected);
        EXPECT_FALSE(session.running.load());
    }
}

TEST_F(NativeLaunch, ModuleImportAsksForTheRomThenStartsWithThePrivateCopyThenIsRefused) {
    REQUIRE_DEMO_ROM();
    // No private copy: the module is installed and the ROM is asked for.
    auto [first, first_log] = import_module_file(fake_module("bootable"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->kind, needs_rom);
    EXPECT_EQ(first->text, "The game module is installed. Now choose your ROM.");
    EXPECT_NE(first_log.find("VORN game module imported"), std::string::npos) << first_log;
    EXPECT_TRUE(fs::is_regular_file(storage / "game" / "vorn-game.so"));
    EXPECT_FALSE(session.running.load());
    EXPECT_FALSE(native.readiness_valid);
    // Only the installed module is left in the storage folder: the temporary is gone.
    for (const auto& entry : fs::directory_iterator(storage)) {
        EXPECT_EQ(entry.path().filename().string().find("vorn-import-"), std::string::npos) << entry.path();
    }
    EXPECT_TRUE(native.launch_readiness().module_found);

    // With the private copy the game starts at once.
    fs::copy_file(demo_rom, storage / "vorn-ntsc-u.z64");
    auto [second, second_log] = import_module_file(fake_module("bootable"));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->kind, status) << second->text;
    EXPECT_EQ(second->text, "");
    EXPECT_NE(second_log.find("VORN game module imported"), std::string::npos) << second_log;
    EXPECT_TRUE(session.running.load()) << session.failure_message();

    // Once a module is loaded a further import is refused, without the info line.
    auto [third, third_log] = import_module_file(fake_module("bootable"));
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->kind, error);
    EXPECT_NE(third->text.find("already in use"), std::string::npos) << third->text;
    EXPECT_EQ(third_log.find("VORN game module imported"), std::string::npos) << third_log;
}

TEST_F(NativeLaunch, BuildProgressHidesAFinishedImportUntilTheBuildEnds) {
    REQUIRE_DEMO_ROM();
    session.build_available = [] { return true; };
    session.module_current = [](const fs::path&) { return false; };
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    session.game_build.set_setup_function(
        [released](const setup::Options&, const setup::CommandRunner&, const setup::Reporter& reporter) -> setup::SetupResult {
            reporter.step(1, 5, "Checking the ROM");
            released.wait();
            throw setup::SetupError("No C compiler was found");
        });
    EXPECT_EQ(native.start_rom_file(demo_rom.string()), std::nullopt);

    // An import that finishes meanwhile: a file that is not a ROM dump.
    const fs::path small = scratch.path() / "small.z64";
    std::ofstream(small) << "tiny";
    dialog.answer(small.string() + "\n", 0);
    EXPECT_EQ(native.choose_rom_file(), std::nullopt);
    // The build's progress holds the import's result back, so wait for the
    // result itself rather than for the import to end.
    ASSERT_TRUE(std::invoke([] {
        for (int i = 0; i < 10000; ++i) {
            if (desktop::import_result_waiting()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }));
    for (int frame = 0; frame < 3; ++frame) {
        const auto notice = native.poll_notice();
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->kind, progress);
    }
    release.set_value();
    std::optional<Notice> ended;
    for (int i = 0; i < 10000; ++i) {
        ended = native.poll_notice();
        if (ended && ended->kind != progress) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->kind, error);
    EXPECT_NE(ended->text.find("No C compiler was found"), std::string::npos) << ended->text;
    // Then the import's error, once, then nothing.
    const auto imported = native.poll_notice();
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(imported->kind, error);
    EXPECT_EQ(imported->text, "Expected a 32 MiB ROM dump");
    EXPECT_EQ(native.poll_notice(), std::nullopt);
}

TEST_F(NativeLaunch, DialogWhileAnImportRunsOpensNoSecondOne) {
    dialog.delay(1.0);
    dialog.answer("", 1);
    EXPECT_EQ(native.choose_rom_file(), std::nullopt);
    EXPECT_EQ(native.pending_import(), desktop::ImportKind::rom);
    EXPECT_EQ(native.choose_module_file(), std::nullopt);
    EXPECT_EQ(native.pending_import(), desktop::ImportKind::rom);
}

TEST_F(NativeLaunch, PrivateCopyMustBeARegularFile) {
    EXPECT_EQ(native.private_rom_path(), std::nullopt);
    fs::create_directories(storage / "vorn-ntsc-u.z64");
    EXPECT_EQ(native.private_rom_path(), std::nullopt);
    EXPECT_FALSE(native.launch_readiness().rom_copy_present);
}

}  // namespace
}  // namespace vorn::shell
