/*
 * Checks how the game module is searched for, loaded and installed. The search tries the file
 * named by VORN_GAME_MODULE, then the program's folder, then the storage folder's "game" folder,
 * and the first file present decides the result even if it is refused. A successful load lasts for
 * the whole process, so tests that expect a failure or an unloaded state need a process in which
 * no module was loaded before. The last tests cover putting a new file in the module's place, with
 * flush failures forced at chosen points.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "desktop/module_loader.h"
#include "desktop/tests/fake_module/fake_modules.h"
#include "testing/failing_flush/failing_flush.h"
#include "testing/hostile_files/hostile_files.h"

namespace vorn::desktop::game {
namespace {

namespace fs = std::filesystem;
using vorn::desktop::testing::fake_module;
using vorn::desktop::testing::ScratchFolder;
using vorn::testing::FailingFlush;
using vorn::testing::Flushed;
using vorn::testing::hostile_files::file_text;
using vorn::testing::hostile_files::put_file;

class ModuleLoader : public ::testing::Test {
protected:
    void SetUp() override {
        // A value inherited from the shell would otherwise become the first candidate in every
        // search.
        unsetenv("VORN_GAME_MODULE");
        // The good stand-in reports the ROM this application expects.
        setenv("VORN_TEST_MODULE_SHA1", expected_rom_sha1().c_str(), 1);
    }
    // Puts a stand-in variant where the storage folder's module belongs.
    fs::path install(const std::string& variant) {
        const fs::path target = scratch.path() / "game" / module_file_name();
        fs::create_directories(target.parent_path());
        // Overwriting lets a test install again over a file it has damaged.
        fs::copy_file(fake_module(variant), target, fs::copy_options::overwrite_existing);
        return target;
    }
    // Returns the refusal's text, or "(loaded)" on success, so that both outcomes are compared as
    // strings. After a success, later calls in the same process get the kept module.
    std::string load_error() {
        try {
            load_module(scratch.path());
        } catch (const ModuleError& e) {
            return e.what();
        }
        return "(loaded)";
    }
    ScratchFolder scratch;
};

TEST_F(ModuleLoader, CandidatesInSearchOrder) {
    const fs::path app = application_folder();
    ASSERT_TRUE(app.is_absolute());
    EXPECT_EQ(module_candidates(scratch.path()),
              (std::vector<fs::path>{app / "vorn-game.so", scratch.path() / "game" / "vorn-game.so"}));
    // Without a storage folder its candidate is left out, rather than turned into a relative path.
    EXPECT_EQ(module_candidates(""), std::vector<fs::path>{app / "vorn-game.so"});

    setenv("VORN_GAME_MODULE", "", 1);  // empty counts as unset
    EXPECT_EQ(module_candidates(scratch.path()).size(), 2u);
    // Also relies on no module lying beside the test program.
    EXPECT_FALSE(module_present());

    setenv("VORN_GAME_MODULE", "/nowhere/mine.so", 1);
    EXPECT_EQ(module_candidates(scratch.path()).front(), fs::path("/nowhere/mine.so"));
    EXPECT_EQ(module_candidates(scratch.path()).size(), 3u);
    EXPECT_TRUE(module_present());  // not checked for existence
    // Unlike module_present, this looks for files: the override names none, so the answer stays
    // false until install puts one in the storage folder.
    EXPECT_FALSE(any_module_present(scratch.path()));
    install("good");
    EXPECT_TRUE(any_module_present(scratch.path()));
}

TEST_F(ModuleLoader, MissingOverrideIsSkippedAndTheStorageModuleLoads) {
    setenv("VORN_GAME_MODULE", (scratch.path() / "missing.so").c_str(), 1);
    fs::create_directories(scratch.path() / "game" / "vorn-game.so" / "folder");  // a folder does not count
    // rfind with position 0 matches only at the start, so this compares the first sentence and
    // ignores the build hint and the list of places.
    EXPECT_EQ(load_error().rfind("The game module vorn-game.so was not found.", 0), 0u);
    // The folder must go first, since a file cannot be copied over it.
    fs::remove_all(scratch.path() / "game");
    install("good");
    EXPECT_EQ(load_error(), "(loaded)");
}

TEST_F(ModuleLoader, FirstPresentCandidateDecidesEvenWhenItFails) {
    setenv("VORN_GAME_MODULE", fake_module("SHA1_UPPER").c_str(), 1);
    install("good");
    // The message has two parts: the reason for the refusal, then the origin of the file that was
    // tried. The good module in the storage folder is not used as a fallback.
    EXPECT_EQ(load_error(), "Game module was generated from a different ROM than this application supports\n"
                            "This is the module VORN_GAME_MODULE names, " + fake_module("SHA1_UPPER").string() + ".");
    EXPECT_THROW(loaded_module(), ModuleError);
    // A failed load keeps nothing: the next one searches again.
    unsetenv("VORN_GAME_MODULE");
    EXPECT_EQ(load_error(), "(loaded)");
}

// An interrupted copy or download leaves a module cut short. Mapped as it
// is, its missing part ends the process at the first touch; each length
// here did (the whole module's loaded part ends near 12.5 KB). Each is
// refused by name, and a whole module chosen next loads.
TEST_F(ModuleLoader, ModulesCutShortAreRefusedAndAWholeOneLoadsAfterwards) {
    for (const uintmax_t length : {40u, 100u, 600u, 4096u, 10000u, 12000u}) {
        // Installing in every round restores the full length. Without it, resizing the 40-byte
        // file to 100 would pad it with zeros instead of cutting a module at 100.
        const fs::path target = install("good");
        fs::resize_file(target, length);
        const std::string prefix =
            "Cannot load game module " + target.string() + ": " + target.string() + " is incomplete or damaged: ";
        const std::string message = load_error();
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << length << ": " << message;
        // A refused file must not count as loaded, or the whole module installed after the loop
        // would never be tried.
        EXPECT_THROW(loaded_module(), ModuleError);
    }
    install("good");
    EXPECT_EQ(load_error(), "(loaded)");
}

// A module that fails names the file that was loaded and which candidate it
// is: a rebuild elsewhere changes nothing while it is found first.
TEST_F(ModuleLoader, AFailingModuleNamesTheFileThatWasLoaded) {
    // Ends in a line break because the sentence on the file's origin follows on its own line.
    const std::string abi = "Game module ABI 2 does not match this application (ABI 1); rebuild the game module\n";
    setenv("VORN_GAME_MODULE", fake_module("ABI_2").c_str(), 1);
    EXPECT_EQ(load_error(), abi + "This is the module VORN_GAME_MODULE names, " + fake_module("ABI_2").string() + ".");
    unsetenv("VORN_GAME_MODULE");
    const fs::path installed = install("ABI_2");
    EXPECT_EQ(load_error(), abi + "This is the module in the storage folder, " + installed.string() + ".");
    // Never placed there by a test: every test of this program would find it.
    const fs::path beside = application_folder() / "vorn-game.so";
    // Asks for the sentence directly with a path, so no file has to exist there.
    EXPECT_EQ(module_origin(beside),
              "This is the module beside the program, " + beside.string() +
                  ": it is found before the one in the storage folder, so a module built there is not used until "
                  "this one is replaced or removed.");
}

TEST_F(ModuleLoader, LoadsOncePerProcess) {
    EXPECT_EQ(std::string(ModuleError("x").what()), "x");
    try {
        // Must run before any load in this process; FAIL is reached only if no exception comes.
        loaded_module();
        FAIL();
    } catch (const ModuleError& e) {
        EXPECT_STREQ(e.what(), "Game module is not loaded");
    }
    const fs::path installed = install("good");
    const ModuleDescriptor* first = load_module(scratch.path());
    // With the file gone, the calls below can succeed only by returning the descriptor kept from
    // the first load. Linux keeps a mapped library usable after its name is removed.
    fs::remove(installed);
    // Without touching the filesystem, also for another storage folder.
    EXPECT_EQ(load_module(scratch.path()), first);
    // The folder argument no longer matters after the first load.
    EXPECT_EQ(load_module("/nowhere"), first);
    EXPECT_EQ(loaded_module(), first);
}

TEST_F(ModuleLoader, GuidanceText) {
    // Shared by the first two messages below; the phone's text replaces it with steps of its own.
    const std::string build_hint =
        "Build it from your ROM with the console tool beside this program: vorn_setup --rom <ROM file> --data "
        "<storage folder> puts it in the game folder below (vorn_setup --help tells more). Or place a built one "
        "beside the application or in that folder.\n";
    // Nothing is installed here, so the real search fails and lists both default candidates, one
    // to a line with two spaces before it.
    EXPECT_EQ(load_error(), "The game module vorn-game.so was not found.\n" + build_hint +
                                "Looked in:\n"
                                "  " + (application_folder() / "vorn-game.so").string() + "\n"
                                "  " + (scratch.path() / "game" / "vorn-game.so").string());
    // With no candidates the text ends right after "Looked in:", without a line break. The last
    // argument, when not empty, gets a line of its own before the build hint.
    EXPECT_EQ(missing_module_message({}, "", false, "staging failed"),
              "The game module vorn-game.so was not found.\nstaging failed\n" + build_hint + "Looked in:");
    // Passing true selects the phone's text, which names the given storage folder in its adb line.
    // The empty note adds no blank line.
    EXPECT_EQ(missing_module_message({"/a.so"}, "/sdcard/vorn", true, ""),
              "The game module vorn-game.so was not found.\n"
              "The phone cannot build it. On a computer with the Android NDK run once\n"
              "(vorn_setup is in the desktop launcher package):\n"
              "  vorn_setup --rom your.z64 --target android-arm64\n"
              "Copy the vorn-game.so it names to this phone, press Select game module,\n"
              "pick that file, then press Select ROM.\n"
              "Or adb push it to /sdcard/vorn and start the application again.\n"
              "Looked in:\n  /a.so");
}

TEST_F(ModuleLoader, StagedModuleReplacesADifferentOneOnly) {
    const fs::path staging = scratch.path() / "staging";
    fs::create_directories(staging);
    EXPECT_FALSE(install_staged_module(staging, scratch.path()));  // nothing staged
    const fs::path installed = install("good");
    fs::copy_file(fake_module("good"), staging / "vorn-game.so");
    // False means that the installed module was not replaced. The staged copy is removed all the
    // same, as the next check shows.
    EXPECT_FALSE(install_staged_module(staging, scratch.path()));  // the same bytes
    EXPECT_FALSE(fs::exists(staging / "vorn-game.so"));
    fs::copy_file(fake_module("INIT_NULL"), staging / "vorn-game.so");
    // The module being replaced has no write permission, and the replacement still has to succeed.
    EXPECT_TRUE(install_staged_module(staging, scratch.path()));
    EXPECT_FALSE(fs::exists(staging / "vorn-game.so"));
    EXPECT_EQ(fs::file_size(installed), fs::file_size(fake_module("INIT_NULL")));
    EXPECT_EQ(fs::status(installed).permissions(), fs::perms::owner_read | fs::perms::owner_exec);
    // The unnamed stream creates the file and closes it at once, leaving zero bytes.
    std::ofstream(staging / "vorn-game.so");  // empty
    // An empty staged file is an error, not the quiet false given when nothing is staged.
    EXPECT_THROW(install_staged_module(staging, scratch.path()), ModuleError);
}

// The import and the staged install put a module in place through one
// install: a failed install leaves the installed module as it was, a module
// in place stays there even when its folder cannot be flushed, and only an
// empty folder at the module's name is cleared for it.
TEST_F(ModuleLoader, AFailedInstallLeavesTheInstalledModule) {
    // What lies at the module's name before the install.
    enum class AtTarget { module, empty_folder, full_folder };
    struct Case {
        const char* name;
        AtTarget at_target;
        // Which flush is made to fail; without a value none is, and the error number below goes
        // unused.
        std::optional<Flushed> failing;
        int error;
        // Whether the new module must be in place afterwards. If so, no error may be reported
        // either, even when the folder's flush failed.
        bool installed;
        // In the text, {t} stands for the temporary's path and {m} for the module's; both are
        // filled in per case, as they depend on the scratch folder.
        const char* cause;  // after "Cannot install the game module as <target>: "
    };
    // The cases turn on the order of steps: the file is flushed before the rename, so a failure
    // there keeps the old module, while the folder is flushed after it, when the new module is
    // already in place.
    const Case cases[] = {
        {"the new module cannot be flushed", AtTarget::module, Flushed::file, EIO, false,
         "cannot flush {t}: Input/output error"},
        {"the folder cannot be flushed after the rename", AtTarget::module, Flushed::folder, EIO, true, ""},
        {"the file system cannot flush folders", AtTarget::module, Flushed::folder, EINVAL, true, ""},
        {"an empty folder at the name", AtTarget::empty_folder, {}, 0, true, ""},
        {"a folder with files at the name", AtTarget::full_folder, {}, 0, false, "cannot replace {m}: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name serves as a folder name, so no case sees files left by another.
        const fs::path target = scratch.path() / c.name / module_file_name();
        const fs::path temporary = target.parent_path() / import_temporary_name();
        // Creates a folder at the module's own name, not just its parent. That is already the
        // empty_folder state; the branches below change it for the other two.
        fs::create_directories(target);
        if (c.at_target == AtTarget::module) {
            fs::remove(target);
            put_file(target, "working module");
            // Gives the old module the read-and-execute mode of a really installed one, so the
            // install has to cope with a file it cannot write to.
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_exec);
        } else if (c.at_target == AtTarget::full_folder) {
            put_file(target / "kept", "kept");
        }
        put_file(temporary, "new module");
        std::optional<FailingFlush> failing;
        // Started only after the files above are written, so that the failure strikes the install
        // and not the setup.
        if (c.failing) failing.emplace(*c.failing, c.error);
        std::string error;
        try {
            install_module_file(temporary, target);
        } catch (const ModuleError& failure) {
            error = failure.what();
        }
        // Ends the forced failure before the results are read.
        failing.reset();
        // The temporary must be gone after success and failure alike. symlink_status does not
        // follow links, so even a dangling link left there would be noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        if (c.installed) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(file_text(target), "new module");
            continue;
        }
        std::string cause = c.cause;
        // Each marker is three characters long, hence the 3. A failing case uses one of the two,
        // and the other search finds nothing.
        if (const size_t at = cause.find("{t}"); at != std::string::npos) cause.replace(at, 3, temporary.string());
        if (const size_t at = cause.find("{m}"); at != std::string::npos) cause.replace(at, 3, target.string());
        EXPECT_EQ(error, "Cannot install the game module as " + target.string() + ": " + cause);
        if (c.at_target == AtTarget::module) {
            EXPECT_EQ(file_text(target), "working module");
        } else {
            // The file inside must survive: a folder with content is refused, never emptied to
            // make room.
            EXPECT_EQ(file_text(target / "kept"), "kept");
        }
    }
}

}  // namespace
}  // namespace vorn::desktop::game
