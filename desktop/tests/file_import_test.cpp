/*
 * Drives file imports from the dialog to the finished copy: a scripted dialog answers with a path
 * or a failure, the import copies the chosen file into a storage folder, and the tests poll for
 * the result and then look at what that folder holds. The import state belongs to the process and
 * not to the fixture, so a test arms it with clean_import_temporaries before a dialog can open,
 * and the fixture ends it with finish_imports after each test. Two tests leave the dialog out and
 * check directly which files may be deleted as temporaries.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/file_import.h"
#include "desktop/import_copy.h"
#include "desktop/tests/fake_module/fake_modules.h"
#include "platform/file_dialog.h"
#include "testing/fake_dialog/fake_dialog.h"

namespace vorn::desktop {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using vorn::testing::FakeDialog;

// The longest a polling loop runs, not an expected duration: the loops leave as soon as their
// condition holds, so a generous value costs time only when something fails.
constexpr auto patience = std::chrono::seconds(30);

// Sets the length with ftruncate instead of writing data, so a file of 32 MiB or more is made
// quickly and reads as zeros. A failed ASSERT leaves only this helper; the calling test goes on.
void make_sparse(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// The names of the entries of a folder, sorted.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // directory_iterator gives the entries in no specified order; sorting lets a test compare
    // whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test its own storage and sources folders and a scripted dialog. The helpers turn the
// asynchronous import into a call that returns a result.
class FileImport : public ::testing::Test {
protected:
    void SetUp() override {
        storage = scratch.path() / "storage";
        sources = scratch.path() / "sources";
        // Only the sources are created here. Storage is left to the code under test, and
        // entries_of would throw if nothing had created it.
        fs::create_directories(sources);
    }
    // Runs before the members are destroyed, so no copy is still writing when the scratch folder
    // is removed.
    void TearDown() override { finish_imports(); }

    // Imports `chosen` through the fake dialog and waits for the result.
    ImportResult import_file(ImportKind kind, const fs::path& chosen) {
        // The newline is part of what the dialog prints after the path, and exit code 0 marks a
        // choice.
        fake.answer(chosen.string() + "\n", 0);
        EXPECT_TRUE(open_import_dialog(kind));
        return wait_for_result();
    }
    // A result with neither path nor error means that nothing has arrived yet. A cancelled dialog
    // looks the same, so waiting for one here would run into the deadline; wait_until_idle is for
    // that case.
    static ImportResult wait_for_result() {
        const auto deadline = steady_clock::now() + patience;
        while (steady_clock::now() < deadline) {
            ImportResult result = take_import_result();
            if (!result.path.empty() || !result.error.empty()) return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // ASSERT macros need a function returning void, so the timeout is recorded this way and an
        // empty result is returned.
        ADD_FAILURE() << "no import result";
        return {};
    }
    // Gives up silently at the deadline, so the caller has to check import_in_progress afterwards.
    static void wait_until_idle() {
        const auto deadline = steady_clock::now() + patience;
        while (import_in_progress().has_value() && steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Declared first and therefore destroyed last, after the dialog.
    testing::ScratchFolder scratch;
    FakeDialog fake;
    fs::path storage;
    fs::path sources;
};

// A ROM must have exactly 33554432 bytes: one more or one less is refused, and only the larger one
// is named with its path. A module needs at least one byte.
TEST_F(FileImport, SizesDecideWhatImports) {
    clean_import_temporaries(storage.string());
    const struct {
        const char* name;
        ImportKind kind;
        off_t size;
        std::string error;
    } cases[] = {
        {"ROM of exactly 32 MiB", ImportKind::rom, 33554432, ""},
        {"ROM one byte over", ImportKind::rom, 33554433,
         "Expected a 32 MiB ROM dump: " + (sources / "chosen.bin").string() + " is larger than 32 MiB"},
        {"ROM one byte short", ImportKind::rom, 33554431, "Expected a 32 MiB ROM dump"},
        {"empty module", ImportKind::game_module, 0, "The selected file is not a game module (empty or too large)"},
        {"one-byte module", ImportKind::game_module, 1, ""},
    };
    // A matching name is vorn-import-17-0.tmp: the first number has no leading zero, the second
    // may be 0. regex_match covers the whole name, so nothing may follow the ending.
    const std::regex temporary_name(R"(vorn-import-[1-9][0-9]*-[0-9]+\.tmp)");
    for (const auto& item : cases) {
        const fs::path chosen = sources / "chosen.bin";
        make_sparse(chosen, item.size);
        const ImportResult result = import_file(item.kind, chosen);
        EXPECT_EQ(result.kind, item.kind) << item.name;
        EXPECT_EQ(result.error, item.error) << item.name;
        if (item.error.empty()) {
            const fs::path copy = result.path;
            // The result names the canonical folder, which differs from the plain path when the
            // temporary folder is reached through a link.
            EXPECT_EQ(copy.parent_path(), fs::weakly_canonical(storage)) << item.name;
            EXPECT_TRUE(std::regex_match(copy.filename().string(), temporary_name)) << copy;
            EXPECT_EQ(fs::file_size(copy), static_cast<uintmax_t>(item.size)) << item.name;
            // A taken copy belongs to the caller. Removing it lets the emptiness check below serve
            // successes too, and gives the next case an empty folder.
            fs::remove(copy);
        } else {
            EXPECT_EQ(result.path, "") << item.name;
        }
        EXPECT_TRUE(entries_of(storage).empty()) << item.name << ": the temporary of a failure is deleted";
        EXPECT_TRUE(fs::exists(chosen)) << "the chosen file is never moved";
        EXPECT_FALSE(import_in_progress().has_value()) << item.name;
    }
}

// Failures to open the choice and failures of the dialog itself arrive the same way, as a result
// with an error that starts with words for the kind and with no path.
TEST_F(FileImport, UnreadableChoicesAndDialogFailuresBecomeErrors) {
    clean_import_temporaries(storage.string());
    const struct {
        const char* name;
        ImportKind kind;
        std::string output;
        int exit_code;
        std::string error;
    } cases[] = {
        {"missing file", ImportKind::rom, (sources / "missing.z64").string() + "\n", 0,
         "Cannot open the selected ROM: No such file or directory"},
        {"missing module", ImportKind::game_module, (sources / "missing.so").string() + "\n", 0,
         "Cannot open the selected game module: No such file or directory"},
        {"a folder", ImportKind::rom, sources.string() + "\n", 0,
         "Cannot open the selected ROM: " + sources.string() + " is a folder"},
        {"dialog failed", ImportKind::rom, "", 3, "ROM selection failed: zenity failed with exit code 3"},
        {"module dialog failed", ImportKind::game_module, "", 4,
         "Game module selection failed: zenity failed with exit code 4"},
    };
    // The last case has to be a module one, because the check after the loop looks at the
    // arguments of the latest dialog.
    for (const auto& item : cases) {
        fake.answer(item.output, item.exit_code);
        ASSERT_TRUE(open_import_dialog(item.kind)) << item.name;
        const ImportResult result = wait_for_result();
        EXPECT_EQ(result.error, item.error) << item.name;
        EXPECT_EQ(result.path, "") << item.name;
        EXPECT_EQ(result.kind, item.kind) << item.name;
        EXPECT_TRUE(entries_of(storage).empty()) << item.name;
    }
    // The module dialog offers its file types.
    EXPECT_EQ(fake.arguments(), (std::vector<std::string>{"--file-selection",
                                                          "--file-filter=Game module | *.so *.dylib *.dll",
                                                          "--file-filter=All files | *"}));
}

// Without a dialog program the failure names both ways on: a dialog program,
// or the ROM on the command line (from which the game module is built).
TEST_F(FileImport, WithoutADialogProgramTheImportFailsWithTheReasonAndTheWaysOn) {
    clean_import_temporaries(storage.string());
    // Offers no dialog program at all and stands in for the fixture's dialog while this test runs.
    FakeDialog none(std::vector<std::string>{});
    const std::string reason =
        "File dialogs are unavailable: neither zenity nor kdialog was found. Install zenity or kdialog, or start "
        "with --config=vorn.rom=<file>";
    for (const auto& [kind, error] : {std::pair{ImportKind::rom, "ROM selection failed: " + reason},
                                      std::pair{ImportKind::game_module, "Game module selection failed: " + reason}}) {
        // Opening still succeeds here; the missing program is reported through the result, like
        // the other failures.
        ASSERT_TRUE(open_import_dialog(kind));
        EXPECT_EQ(wait_for_result().error, error);
    }
}

TEST_F(FileImport, CancellingLeavesNoResultAndFreesTheNextDialog) {
    clean_import_temporaries(storage.string());
    // Empty output with exit code 1 is a cancel. Other codes, such as 2, 3 and 4 in this file's
    // tests, become errors.
    fake.answer("", 1);
    ASSERT_TRUE(open_import_dialog(ImportKind::game_module));
    wait_until_idle();
    EXPECT_FALSE(import_in_progress().has_value());
    const ImportResult nothing = take_import_result();
    EXPECT_TRUE(nothing.path.empty() && nothing.error.empty());
    // This dialog only proves that a new one can open; the fixture's tear-down ends it.
    fake.answer("", 1);
    EXPECT_TRUE(open_import_dialog(ImportKind::rom));
}

// Walks through the states in which a dialog is refused: not yet armed, dialog open, result not
// taken, and shut down.
TEST_F(FileImport, OnlyAnIdleImportOpensADialog) {
    EXPECT_FALSE(open_import_dialog(ImportKind::rom)) << "before the start-up cleaning";
    clean_import_temporaries(storage.string());

    // Holds the dialog open long enough for the two checks that need it running.
    fake.delay(0.3);
    fake.answer("", 2);
    ASSERT_TRUE(open_import_dialog(ImportKind::game_module));
    EXPECT_EQ(import_in_progress(), ImportKind::game_module);
    EXPECT_FALSE(open_import_dialog(ImportKind::rom)) << "while the dialog is open";
    const auto deadline = steady_clock::now() + patience;
    while (!fake.finished() && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The dialog's end comes before its result is ready. The pause gives the import time to
    // publish it, so that the checks below meet a waiting result.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(import_in_progress(), ImportKind::game_module);
    EXPECT_FALSE(open_import_dialog(ImportKind::rom)) << "while the result waits";
    EXPECT_EQ(wait_for_result().error, "Game module selection failed: zenity failed with exit code 2");
    EXPECT_FALSE(import_in_progress().has_value());

    finish_imports();
    EXPECT_FALSE(open_import_dialog(ImportKind::rom)) << "after shut-down";
}

TEST_F(FileImport, AnUntakenResultsTemporaryIsDeletedWhenImportsAreRearmedOrFinished) {
    clean_import_temporaries(storage.string());
    const fs::path chosen = sources / "module.so";
    make_sparse(chosen, 10);
    // Re-arming comes first because finish_imports would keep the next round's dialog from
    // opening.
    for (const bool finish : {false, true}) {
        fake.answer(chosen.string() + "\n", 0);
        ASSERT_TRUE(open_import_dialog(ImportKind::game_module));
        // The copy is published once its temporary is whole; give it time.
        const auto deadline = steady_clock::now() + patience;
        // The size is read only when there is exactly one entry, and 10 bytes tell the whole copy
        // from one still being written.
        while (!(entries_of(storage).size() == 1 && fs::file_size(storage / entries_of(storage)[0]) == 10) &&
               steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(entries_of(storage).size(), 1u);
        if (finish) {
            finish_imports();
        } else {
            clean_import_temporaries(storage.string());
        }
        EXPECT_TRUE(entries_of(storage).empty()) << finish;
        // The result has to go together with its file, or a caller would receive the path of a
        // deleted copy.
        const ImportResult dropped = take_import_result();
        EXPECT_TRUE(dropped.path.empty() && dropped.error.empty()) << finish;
    }
}

TEST_F(FileImport, StartUpDeletesOnlyRegularTemporariesDirectlyInTheFolder) {
    fs::create_directories(storage / "sub");
    const fs::path outside = scratch.path() / "outside-target.tmp";
    make_sparse(outside, 1);
    // The third name is the shortest that has both the 12-character start and the 4-character
    // ending, with nothing between them, and it is kept. The fourth shows that the ending is
    // compared with its case.
    const struct {
        const char* name;
        bool kept;
    } files[] = {
        {"vorn-import-17-0.tmp", false},  // 20 characters
        {".vorn-rom.tmp", false},
        {"vorn-import-.tmp", true},  // 16 characters
        {"vorn-import-17-0.TMP", true},
        {"other.tmp", true},
        {"vorn-rom.tmp", true},
        {"vorn-ntsc-u.z64", true},
    };
    for (const auto& file : files) make_sparse(storage / file.name, 3);
    fs::create_directory(storage / "vorn-import-5-5.tmp");  // a folder with a temporary's name
    // A link with a temporary's name stays, and so must its target outside the folder.
    fs::create_symlink(outside, storage / "vorn-import-6-6.tmp");
    make_sparse(storage / "sub" / "vorn-import-7-7.tmp", 1);

    clean_import_temporaries(storage.string());
    std::vector<std::string> expected = {"sub", "vorn-import-5-5.tmp", "vorn-import-6-6.tmp"};
    for (const auto& file : files) {
        if (file.kept) expected.push_back(file.name);
    }
    // Uses the same ordering as entries_of, so the two lists can be compared directly.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries_of(storage), expected);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(storage / "sub" / "vorn-import-7-7.tmp"));
}

// The call returns false both when it deletes a file and when it declines, so the checks on the
// disk are what tell the cases apart.
TEST_F(FileImport, RemovalKeepsWhatIsNotATemporaryOfTheFolder) {
    clean_import_temporaries(storage.string());
    const fs::path folder = fs::weakly_canonical(storage);
    const fs::path foreign = scratch.path() / "foreign";
    fs::create_directories(foreign);
    make_sparse(foreign / "vorn-import-1-1.tmp", 1);
    make_sparse(storage / "vorn-import-2-2.tmp", 1);
    fs::create_symlink(storage / "vorn-import-2-2.tmp", storage / "vorn-import-3-3.tmp");
    // A link to the folder from elsewhere: canonicalisation leads back into it.
    fs::create_directory_symlink(storage, scratch.path() / "alias");
    make_sparse(storage / "vorn-import-4-4.tmp", 1);

    EXPECT_FALSE(remove_import_temporary(folder, foreign / "vorn-import-1-1.tmp"));
    EXPECT_TRUE(fs::exists(foreign / "vorn-import-1-1.tmp"));
    EXPECT_FALSE(remove_import_temporary(folder, storage / "vorn-import-3-3.tmp"));
    EXPECT_TRUE(fs::is_symlink(storage / "vorn-import-3-3.tmp"));
    EXPECT_FALSE(remove_import_temporary(folder, storage / "vorn-import-9-9.tmp")) << "already gone";
    EXPECT_FALSE(remove_import_temporary(folder, ""));
    EXPECT_FALSE(remove_import_temporary(folder, storage / "vorn-import-2-2.tmp"));
    EXPECT_FALSE(fs::exists(storage / "vorn-import-2-2.tmp"));
    EXPECT_FALSE(remove_import_temporary(folder, scratch.path() / "alias" / "vorn-import-4-4.tmp"));
    EXPECT_FALSE(fs::exists(storage / "vorn-import-4-4.tmp"));
}

// A named pipe without a writer is refused before anything waits on it: the
// import ends with the reader's words and shut-down has nothing to wait for.
TEST_F(FileImport, ANamedPipeIsRefusedAtOnce) {
    clean_import_temporaries(storage.string());
    const fs::path fifo = sources / "slow.so";
    // Opening a pipe for reading normally blocks until a writer appears, and here none ever does.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fake.answer(fifo.string() + "\n", 0);
    ASSERT_TRUE(open_import_dialog(ImportKind::game_module));
    const ImportResult result = wait_for_result();
    EXPECT_EQ(result.error, "Cannot open the selected game module: " + fifo.string() + " is a named pipe");
    EXPECT_EQ(result.path, "");
    finish_imports();
    EXPECT_TRUE(entries_of(storage).empty());
    EXPECT_FALSE(import_in_progress().has_value());
}

// A module at the size limit keeps the copy busy long enough to shut down
// while it runs: shut-down waits for the copy to end, then deletes what it
// wrote and leaves no result behind.
TEST_F(FileImport, ShutDownWaitsForARunningCopyThenDeletesIt) {
    clean_import_temporaries(storage.string());
    const fs::path chosen = sources / "large.so";
    make_sparse(chosen, static_cast<off_t>(module_import_limit));
    fake.answer(chosen.string() + "\n", 0);
    ASSERT_TRUE(open_import_dialog(ImportKind::game_module));
    bool copying = false;
    const auto deadline = steady_clock::now() + patience;
    while (!copying && steady_clock::now() < deadline) {
        // The file may vanish or be renamed between listing and measuring; the error code keeps
        // that from throwing, and such a sample does not count.
        std::error_code ignored;
        for (const std::string& name : entries_of(storage)) {
            const uintmax_t size = fs::file_size(storage / name, ignored);
            // Only a size below the limit proves that the copy is still running; a complete file
            // would not.
            copying = copying || (!ignored && size < module_import_limit);
        }
        if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(copying) << "the copy was seen part-written";
    finish_imports();
    EXPECT_TRUE(entries_of(storage).empty()) << "shut-down returned before the copy ended";
    const ImportResult unseen = take_import_result();
    EXPECT_TRUE(unseen.path.empty() && unseen.error.empty());
    EXPECT_FALSE(import_in_progress().has_value());
}

TEST_F(FileImport, ShutDownEndsAnOpenDialogAndNothingIsCopied) {
    clean_import_temporaries(storage.string());
    const fs::path chosen = sources / "module.so";
    make_sparse(chosen, 10);
    // An answer that comes after the test's timeout: a shut-down that waited
    // for it would not end the test.
    fake.delay(1000);
    fake.answer(chosen.string() + "\n", 0);
    ASSERT_TRUE(open_import_dialog(ImportKind::game_module));
    const auto deadline = steady_clock::now() + patience;
    // Waits until the dialog program has started, so that shut-down has a running dialog to end.
    while (fake.last_program().empty() && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    finish_imports();
    EXPECT_FALSE(import_in_progress().has_value());
    EXPECT_TRUE(entries_of(storage).empty());
}

}  // namespace
}  // namespace vorn::desktop
