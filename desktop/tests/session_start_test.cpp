// Starting and stopping the game session. Every test runs in its own process
// (a process runs at most one game); the runtime boots the stand-in module
// "bootable", whose entry function counts its calls.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/game/module_error.h"
#include "desktop/session.h"
#include "desktop/storage_lock.h"
#include "desktop/tests/fake_module/fake_modules.h"
#include "desktop/tests/session_start_fixtures.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/rom_image.h"
#include "libvrt/src/stored_roms.h"
#include "setup/setup_error.h"
#include "testing/kit/holding_process.h"

namespace vorn::desktop::test {
namespace {

using vorn::desktop::testing::fake_module;
using vorn::desktop::testing::ScratchFolder;

const char* const one_session = "Runtime supports one session per process; restart to change ROM";

// How often the loaded bootable module's entry function ran.
int bootable_entries(const fs::path& module = fake_module("bootable")) {
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return 0;
    }
    const int* entries = static_cast<const int*>(dlsym(handle, "bootable_module_entries"));
    const int value = entries == nullptr ? 0 : __atomic_load_n(entries, __ATOMIC_SEQ_CST);
    dlclose(handle);
    return value;
}

std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no exception)";
}

class SessionStart : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("VORN_GAME_MODULE");
        threads_before = thread_count();
    }

    // Boots the game and waits for its first guest instruction.
    void expect_game_boots() {
        ASSERT_TRUE(wait_until([this] { return bootable_entries(module) == 1; })) << session.failure_message();
        EXPECT_TRUE(session.running.load());
        EXPECT_TRUE(session.started.load());
        EXPECT_TRUE(session.session_used);
    }

    // Stops the game; every thread it started has ended.
    void expect_clean_stop() {
        session.stop();
        EXPECT_FALSE(session.running.load());
        EXPECT_EQ(thread_count(), threads_before);
        EXPECT_EQ(session.failure_message(), "");
    }

    Session& session = Session::instance();
    ScratchFolder scratch;
    fs::path storage = scratch.path() / "data";
    fs::path module = fake_module("bootable");  // the file the session loads
    size_t threads_before = 0;
};

class SessionStartOrder : public SessionStart, public ::testing::WithParamInterface<ByteOrder> {};

TEST_P(SessionStartOrder, StartsTheGameFromABigEndianPrivateCopy) {
    VORN_REQUIRE_DEMO_ROM();
    setenv("VORN_GAME_MODULE", fake_module("bootable").c_str(), 1);
    const std::vector<uint8_t> big_endian = read_file_bytes(demo_rom_path);
    const fs::path chosen = scratch.path() / "chosen.rom";
    write_file_bytes(chosen, in_byte_order(big_endian, GetParam()));

    session.start_from_file(chosen, storage);
    expect_game_boots();

    EXPECT_TRUE(read_file_bytes(storage / "vorn-ntsc-u.z64") == big_endian);
    EXPECT_FALSE(fs::exists(storage / ".vorn-rom.tmp"));
    const std::span<const uint8_t> runtime_rom = vrt::get_rom();
    EXPECT_TRUE(std::equal(runtime_rom.begin(), runtime_rom.end(), big_endian.begin(), big_endian.end()));
    const vrt::GameEntry& entry = vrt::game_registry.at("vorn-ntsc-u");
    EXPECT_EQ(entry.rom_hash, vrt::rom_hash(big_endian));
    EXPECT_EQ(entry.entrypoint, 0xFFFFFFFF80000400u);
    EXPECT_EQ(entry.save_type, vrt::SaveType::flashram);
    EXPECT_TRUE(entry.mod_game_id.empty());
    expect_clean_stop();
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SessionStartOrder,
                         ::testing::Values(ByteOrder::big_endian, ByteOrder::byte_swapped, ByteOrder::little_endian));

TEST_F(SessionStart, SecondStartIsRefusedWhileRunningAndAfterStop) {
    VORN_REQUIRE_DEMO_ROM();
    // A module named by VORN_GAME_MODULE is loaded even when it does not
    // match the receipt: no build is started for it.
    setenv("VORN_GAME_MODULE", fake_module("bootable").c_str(), 1);
    session.build_available = [] { return true; };
    session.module_current = [](const fs::path&) { return false; };
    const std::vector<uint8_t> rom = read_file_bytes(demo_rom_path);

    session.start_packaged(rom, storage);
    expect_game_boots();
    EXPECT_FALSE(session.pending_start.has_value());
    EXPECT_FALSE(fs::exists(storage / "vorn-ntsc-u.z64"));  // a packaged start keeps no copy

    EXPECT_EQ(message_of([&] { session.start(rom, storage, true, true); }), one_session);
    expect_clean_stop();
    EXPECT_EQ(message_of([&] { session.start(rom, storage, true, true); }), one_session);
    EXPECT_EQ(message_of([&] { session.start_from_file(demo_rom_path, storage); }), one_session);
    EXPECT_EQ(bootable_entries(), 1);
}

TEST_F(SessionStart, RefusedRomsStartNothing) {
    VORN_REQUIRE_DEMO_ROM();
    const std::vector<uint8_t> rom = read_file_bytes(demo_rom_path);
    std::vector<uint8_t> short_rom(rom.begin(), rom.end() - 1);
    std::vector<uint8_t> unknown_order = rom;
    unknown_order[0] = 0x12;
    std::vector<uint8_t> other_revision = rom;
    other_revision[rom.size() - 1] ^= 0x01;
    const fs::path long_file = scratch.path() / "long.rom";
    std::vector<uint8_t> long_rom = rom;
    long_rom.push_back(0);
    write_file_bytes(long_file, long_rom);

    struct Case {
        const char* name;
        std::function<void()> start;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"short ROM", [&] { session.start(short_rom, storage, true, true); }, "Expected a 32 MiB ROM dump"},
        {"unknown first word", [&] { session.start(unknown_order, storage, true, true); },
         "Unsupported ROM byte order"},
        {"other revision", [&] { session.start(other_revision, storage, true, true); },
         "ROM SHA-1 does not match the researched NTSC-U revision"},
        {"missing file", [&] { session.start_from_file(scratch.path() / "missing.rom", storage); },
         "Expected a 32 MiB ROM dump"},
        {"file one byte long", [&] { session.start_from_file(long_file, storage); },
         "Expected a 32 MiB ROM dump: " + long_file.string() + " is larger than 32 MiB"},
        {"folder", [&] { session.start_from_file(scratch.path(), storage); },
         "Expected a 32 MiB ROM dump: " + scratch.path().string() + " is a folder"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of(c.start), c.message) << c.name;
        EXPECT_FALSE(session.session_used) << c.name;
        EXPECT_FALSE(fs::exists(storage)) << c.name;
    }

    // No module and no build possible: the module error passes out, after
    // the private copy was written, and the user may try again.
    try {
        session.start_from_file(demo_rom_path, storage);
        ADD_FAILURE() << "started without a module";
    } catch (const game::ModuleError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("The game module vorn-game.so was not found.", 0), 0u)
            << error.what();
    }
    EXPECT_TRUE(read_file_bytes(storage / "vorn-ntsc-u.z64") == rom);
    EXPECT_FALSE(session.session_used);
    EXPECT_FALSE(session.running.load());
    EXPECT_EQ(thread_count(), threads_before);
}

// A fake build that installs the bootable module; it waits for `release`
// before finishing, and hands the ROM it was given to `seen_rom`.
GameBuild::SetupFunction installing_setup(std::shared_future<void> release, std::string* seen_rom) {
    return [release, seen_rom](const setup::Options& options, const setup::CommandRunner&,
                               const setup::Reporter& reporter) {
        reporter.step(1, 5, "Checking the ROM");
        *seen_rom = options.rom_bytes.value_or("");
        release.wait();
        const fs::path target = options.data_dir / "game" / "vorn-game.so";
        fs::create_directories(target.parent_path());
        fs::copy_file(fake_module("bootable"), target, fs::copy_options::overwrite_existing);
        return setup::SetupResult{target, true, "cc", {}};
    };
}

std::optional<GameBuildReport> poll_until_finished(Session& session) {
    std::optional<GameBuildReport> report;
    wait_until([&] {
        report = session.poll_game_build();
        return !report || report->state != GameBuildState::running;
    });
    return report;
}

TEST_F(SessionStart, MissingModuleIsBuiltInAppThenTheGameStarts) {
    VORN_REQUIRE_DEMO_ROM();
    session.build_available = [] { return true; };
    session.module_current = [](const fs::path&) { return false; };
    const std::vector<uint8_t> big_endian = read_file_bytes(demo_rom_path);
    const std::vector<uint8_t> little_endian = in_byte_order(big_endian, ByteOrder::little_endian);

    // A build that fails reports it once and leaves the session idle.
    session.game_build.set_setup_function(
        [](const setup::Options&, const setup::CommandRunner&, const setup::Reporter&) -> setup::SetupResult {
            throw setup::SetupError("No C compiler was found");
        });
    session.start(little_endian, storage, true, true);
    std::optional<GameBuildReport> report = poll_until_finished(session);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->state, GameBuildState::failed);
    EXPECT_EQ(report->message, "Building the game failed:\nNo C compiler was found");
    EXPECT_FALSE(session.poll_game_build().has_value());
    EXPECT_FALSE(session.session_used);

    // The next build succeeds; the session then starts with the ROM it handed over.
    std::promise<void> release;
    std::string seen_rom;
    session.game_build.set_setup_function(installing_setup(release.get_future().share(), &seen_rom));
    session.start(little_endian, storage, true, true);
    report = session.poll_game_build();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->state, GameBuildState::running);
    EXPECT_FALSE(session.running.load());

    // A start while the build runs starts no second build: the module error passes out.
    EXPECT_THROW(session.start(little_endian, storage, true, true), game::ModuleError);
    EXPECT_TRUE(session.game_build.running());

    release.set_value();
    report = poll_until_finished(session);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->state, GameBuildState::started) << report->message;
    EXPECT_EQ(report->message, "");
    module = storage / "game" / "vorn-game.so";
    EXPECT_TRUE(seen_rom.size() == big_endian.size() &&
                std::equal(seen_rom.begin(), seen_rom.end(), big_endian.begin(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
    expect_game_boots();
    EXPECT_TRUE(read_file_bytes(storage / "vorn-ntsc-u.z64") == big_endian);  // the keep flag was carried
    EXPECT_FALSE(session.poll_game_build().has_value());
    expect_clean_stop();
}

TEST_F(SessionStart, StopWithoutAGameOnlyResetsPoolAndAudio) {
    session.stop();
    session.stop();
    EXPECT_FALSE(session.running.load());
    EXPECT_FALSE(session.session_used);
    EXPECT_EQ(thread_count(), threads_before);
}

// Another process holds the storage folder: a start there is refused with
// the folder named, before anything in it is written (the other's save stays
// as it is, no private copy is made); once that process is gone, however it
// ended, the folder is free.
TEST_F(SessionStart, AStorageFolderHeldByAnotherProcessIsRefusedUntilItEnds) {
    VORN_REQUIRE_DEMO_ROM();
    setenv("VORN_GAME_MODULE", fake_module("bootable").c_str(), 1);
    fs::create_directories(storage);
    const std::vector<uint8_t> their_save(131072, 0x5A);
    write_file_bytes(storage / "vorn.fla", their_save);

    vorn::testing::HoldingProcess other([&] { claim_storage_folder(storage); });
    ASSERT_TRUE(other.held());
    EXPECT_EQ(message_of([&] { session.start_from_file(demo_rom_path, storage); }),
              "Another vorn-app is using the storage folder " + storage.string() + "; close it and try again.");
    EXPECT_FALSE(session.session_used);
    EXPECT_TRUE(read_file_bytes(storage / "vorn.fla") == their_save);
    EXPECT_FALSE(fs::exists(storage / "vorn-ntsc-u.z64"));

    other.end();
    session.start_from_file(demo_rom_path, storage);
    expect_game_boots();
    expect_clean_stop();
}

// A private copy that cannot be put in place fails naming the copy and the
// cause, and leaves no temporary behind.
TEST_F(SessionStart, APrivateCopyThatCannotBePutInPlaceLeavesNoTemporary) {
    fs::create_directories(storage / "vorn-ntsc-u.z64" / "in the way");
    const std::vector<uint8_t> rom(1 << 20, 0x37);
    EXPECT_EQ(message_of([&] { Session::save_rom_copy(rom, storage); }),
              "cannot replace " + (storage / "vorn-ntsc-u.z64").string() + ": Is a directory");
    EXPECT_FALSE(fs::exists(fs::symlink_status(storage / ".vorn-rom.tmp")));
}

// The private copy is compared with the ROM before anything is written: a
// copy that holds it stays as it is (the usual start), a copy that differs
// in its last byte, or a link in its place, is replaced by the ROM.
TEST_F(SessionStart, ThePrivateCopyIsReplacedOnlyWhenItDiffers) {
    fs::create_directories(storage);
    const fs::path copy = storage / "vorn-ntsc-u.z64";
    std::vector<uint8_t> rom(3 << 20);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    std::vector<uint8_t> stale = rom;
    stale.back() ^= 1;
    write_file_bytes(copy, stale);
    Session::save_rom_copy(rom, storage);
    EXPECT_TRUE(read_file_bytes(copy) == rom);

    struct stat before {};
    ASSERT_EQ(::stat(copy.c_str(), &before), 0);
    Session::save_rom_copy(rom, storage);
    struct stat after {};
    ASSERT_EQ(::stat(copy.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a current copy was written again";

    const fs::path elsewhere = scratch.path() / "elsewhere.z64";
    write_file_bytes(elsewhere, rom);
    fs::remove(copy);
    fs::create_symlink(elsewhere, copy);
    Session::save_rom_copy(rom, storage);
    EXPECT_FALSE(fs::is_symlink(copy));
    EXPECT_TRUE(read_file_bytes(copy) == rom);
}

}  // namespace
}  // namespace vorn::desktop::test
