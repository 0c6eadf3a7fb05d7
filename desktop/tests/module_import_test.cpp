#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/module_import.h"
#include "desktop/module_loader.h"
#include "desktop/tests/fake_module/fake_modules.h"
#include "testing/hostile_files/hostile_files.h"

namespace vorn::desktop::game {
namespace {

namespace fs = std::filesystem;
using vorn::desktop::testing::fake_module;
using vorn::desktop::testing::ScratchFolder;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class ModuleImport : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("VORN_GAME_MODULE");
        setenv("VORN_TEST_MODULE_SHA1", expected_rom_sha1().c_str(), 1);
    }
    // A copy of a stand-in, as the file import leaves it.
    fs::path picked(const std::string& variant) {
        const fs::path path = scratch.path() / ("picked-" + variant);
        fs::copy_file(fake_module(variant), path, fs::copy_options::overwrite_existing);
        return path;
    }
    std::string import_error(const fs::path& file) {
        try {
            import_module(file, scratch.path());
        } catch (const ModuleError& e) {
            return e.what();
        }
        return "(imported)";
    }
    fs::path installed() const { return scratch.path() / "game" / "vorn-game.so"; }
    fs::path temporary() const { return scratch.path() / "game" / ".import-vorn-game.so"; }
    ScratchFolder scratch;
};

TEST_F(ModuleImport, ExportNameIsFoundAcrossABlockBoundary) {
    const std::string name = "vorn_module_init";
    struct Case {
        size_t offset;
        bool found;
    };
    for (const Case& c : std::vector<Case>{{65536 - 8, true}, {65536 - 1, true}, {65536, true}, {200000, true}}) {
        std::string bytes(c.offset, 'x');
        bytes += name;
        write_file(scratch.path() / "f", bytes);
        EXPECT_EQ(file_contains_module_export(scratch.path() / "f"), c.found) << c.offset;
    }
    std::string utf16;
    for (char ch : name) {
        utf16 += ch;
        utf16 += '\0';
    }
    write_file(scratch.path() / "f", std::string(65530, 'x') + utf16);
    EXPECT_FALSE(file_contains_module_export(scratch.path() / "f"));
    write_file(scratch.path() / "f", name.substr(0, 15));
    EXPECT_FALSE(file_contains_module_export(scratch.path() / "f"));
    EXPECT_FALSE(file_contains_module_export(scratch.path() / "absent"));
}

TEST_F(ModuleImport, ImportingTwiceReplacesTheReadOnlyCopy) {
    const fs::path first = picked("good");
    EXPECT_EQ(import_error(first), "(imported)");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_EQ(fs::status(installed()).permissions(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(read_file(installed()), read_file(fake_module("good")));

    // The second file differs in a byte after the code, so the replacement shows.
    const fs::path second = picked("good");
    std::ofstream(second, std::ios::binary | std::ios::app) << "trailer";
    EXPECT_EQ(import_error(second), "(imported)");
    EXPECT_EQ(read_file(installed()), read_file(fake_module("good")) + "trailer");
    EXPECT_EQ(kept_module(), nullptr);  // checked, not kept loaded
}

TEST_F(ModuleImport, RefusedFilesLeaveTheInstalledModule) {
    ASSERT_EQ(import_error(picked("good")), "(imported)");
    const std::string before = read_file(installed());

    const fs::path script = scratch.path() / "script.so";
    write_file(script, "#!/bin/sh\n# vorn_module_init\ntouch ran\n" + std::string(100, '#') + "\n");
    struct Case {
        fs::path file;
        std::string message;
    };
    const std::vector<Case> cases = {
        // Not an ELF file: refused by its header before anything loads it.
        {script, "The selected file is not a game module for this system: " + temporary().string() +
                     " is not an ELF shared object"},
        {picked("SHA1_UPPER"), "Game module was generated from a different ROM than this application supports"},
        {picked("NO_EXPORT"), "The selected file is not a game module (vorn_module_init not found in it)"},
        {picked("INIT_NULL"), "The selected file refused this application (ABI mismatch); rebuild the game module"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(import_error(c.file), c.message) << c.file;
        EXPECT_FALSE(fs::exists(c.file));
        EXPECT_FALSE(fs::exists(temporary()));
        EXPECT_EQ(read_file(installed()), before);
    }
}

// A module cut short by an interrupted copy is refused before the loader
// maps what is missing, and nothing of it stays in the game folder.
TEST_F(ModuleImport, AModuleCutShortIsRefusedAndItsTemporaryRemoved) {
    ASSERT_EQ(import_error(picked("good")), "(imported)");
    const std::string before = read_file(installed());
    const fs::path file = picked("good");
    fs::resize_file(file, 10000);
    const std::string message = import_error(file);
    EXPECT_EQ(message.rfind("The selected file is not a game module for this system: " + temporary().string() +
                                " is incomplete or damaged: ",
                            0),
              0u)
        << message;
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_EQ(read_file(installed()), before);
}

TEST_F(ModuleImport, RefusedOnceAModuleIsLoaded) {
    ASSERT_EQ(import_error(picked("good")), "(imported)");
    load_module(scratch.path());
    const fs::path file = picked("good");
    EXPECT_EQ(import_error(file),
              "A game module is already in use; restart the application to use a different one");
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(ModuleImport, CopyFailureNamesTheTemporary) {
    // A folder where the temporary belongs blocks both the rename and the copy.
    fs::create_directories(temporary() / "blocker");
    const fs::path file = picked("good");
    const std::string message = import_error(file);
    EXPECT_EQ(message.rfind("Cannot copy the game module to " + temporary().string() + ": ", 0), 0u) << message;
    EXPECT_TRUE(fs::exists(file));
}

// A file on another file system cannot be renamed into the game folder and
// is copied; a copy that stops part way (here at the file size limit, as on a
// full disk) leaves nothing in the game folder.
TEST_F(ModuleImport, ACopyThatStopsPartWayLeavesNoTemporary) {
    struct stat shm {}, here {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(scratch.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on another file system than " << scratch.path();
    }
    const ScratchFolder elsewhere("/dev/shm");
    const fs::path file = elsewhere.path() / "picked.so";
    fs::copy_file(fake_module("good"), file);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string message = import_error(file);
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(message.rfind("Cannot copy the game module to " + temporary().string() + ": ", 0), 0u) << message;
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(temporary()));
}

// The game folder is the program's own: a link there (to a folder outside
// the storage folder) or a file is refused by name and left as it is, and
// nothing is copied, removed or installed behind it.
TEST_F(ModuleImport, ALinkOrAFileAtTheGameFolderIsRefusedAndNothingLandsBehindIt) {
    const fs::path game = scratch.path() / "game";
    const fs::path outside = scratch.path() / "outside";
    struct Case {
        const char* label;
        std::function<void()> plant;
        const char* kind;
    };
    const Case cases[] = {
        {"link", [&] { fs::create_directory_symlink(outside, game); }, "is a link"},
        {"file", [&] { write_file(game, "notes"); }, "is a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(game);
        fs::remove_all(outside);
        fs::create_directories(outside);
        write_file(outside / ".import-vorn-game.so", "the user's");
        c.plant();
        const std::string message = import_error(picked("good"));
        EXPECT_EQ(message.rfind("Cannot use " + game.string() + ": it " + c.kind, 0), 0u) << message;
        EXPECT_EQ(read_file(outside / ".import-vorn-game.so"), "the user's");
        EXPECT_FALSE(fs::exists(outside / "vorn-game.so"));
        EXPECT_EQ(fs::symlink_status(game).type(),
                  c.label == std::string("link") ? fs::file_type::symlink : fs::file_type::regular);
    }
}

// What another program, a crash or another user may leave at the import
// temporary is removed as it is (a link itself, its target's content and
// mode untouched) and the module is imported; only a folder there stops it.
TEST_F(ModuleImport, HostileFilesAtTheImportTemporaryAreRemovedWithoutFollowingThem) {
    namespace hostile = vorn::testing::hostile_files;
    hostile::for_each_hostile_file(fs::path("storage") / "game" / import_temporary_name(), false,
                                   [&](const hostile::HostileFolder& folder, const fs::path& planted,
                                       const hostile::HostileCase& c) {
        const fs::path storage = folder.path() / "storage";
        const fs::path file = picked("good");
        std::string error = "(imported)";
        try {
            import_module(file, storage);
        } catch (const ModuleError& e) {
            error = e.what();
        }
        const fs::path module = storage / "game" / module_file_name();
        if (c.kind == hostile::Hostile::folder) {
            EXPECT_EQ(error.rfind("Cannot copy the game module to " + planted.string() + ": ", 0), 0u) << error;
            EXPECT_FALSE(fs::exists(fs::symlink_status(module)));
            return;
        }
        EXPECT_EQ(error, "(imported)");
        ASSERT_EQ(fs::symlink_status(module).type(), fs::file_type::regular);
        EXPECT_EQ(read_file(module), read_file(fake_module("good")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
    });
}

}  // namespace
}  // namespace vorn::desktop::game
