/*
 * Runs shell scripts through run_command and checks what comes back: the exit code, the bytes left
 * in log and output files, the environment and descriptors the child received, and the text of
 * start failures. The cancellation test needs a second thread, because run_command blocks until
 * the program ends; process_gone and wait_until then watch the processes from outside. The closing
 * tests cover capture_output, partly with lambdas as runners, and merge_environment, which works
 * on plain lists and starts nothing.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "setup/command.h"
#include "setup/process_environment.h"
#include "setup/setup_error.h"
#include "setup/tests/support/temp_folder.h"

namespace vorn::setup {
namespace {

using testing::TempFolder;
using testing::slurp;
using ::testing::HasSubstr;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    // The old value is copied before setenv runs, since the change may invalidate the pointer from
    // getenv. The name is kept as a bare pointer, so it must outlive the object, as a string
    // literal does.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        if (old) old_ = old;
        had_ = old != nullptr;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was unset is removed again rather than left empty, because a child
        // process can tell the two apart.
        if (had_) ::setenv(name_, old_.c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// Gives the message of a failed start, or "no error" when run_command returns at all, whatever the
// exit code. The cast checks the exception's type as well, because capture_output treats a
// SetupError differently from a plain runtime error.
std::string error_text(const Command& command) {
    try {
        run_command(command);
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(dynamic_cast<const SetupError*>(&error), nullptr) << "start failures are plain runtime errors";
        return error.what();
    }
    return "no error";
}

TEST(ProcessRunner, ReturnsTheProgramsExitCode) {
    TempFolder folder;
    // The last script kills its own shell with signal 9 and so has no exit code of its own; it is
    // reported the way shells do, as 128 + 9 = 137.
    const struct {
        const char* body;
        int expected;
    } cases[] = {{"exit 0\n", 0}, {"exit 3\n", 3}, {"exit 255\n", 255}, {"kill -9 $$\n", 128 + 9}};
    for (const auto& item : cases) {
        const auto script = folder.script("run.sh", item.body);
        EXPECT_EQ(run_command({.program = script}), item.expected) << item.body;
    }
}

TEST(ProcessRunner, AppendsBothStreamsToTheLogAndPassesArguments) {
    TempFolder folder;
    const auto script = folder.script("talk.sh", "echo \"out $1|$2\"\necho err >&2\n");
    const auto log = folder.write("run.log", "earlier\n");
    EXPECT_EQ(run_command({.program = script, .args = {"a b", "\"q\""}, .log = log}), 0);
    // The empty first argument must still reach the script as $1. If it were dropped, "x" would
    // move up and the line would read "out x|" instead of "out |x".
    EXPECT_EQ(run_command({.program = script, .args = {"", "x"}, .log = log}), 0);
    EXPECT_EQ(slurp(log), "earlier\nout a b|\"q\"\nerr\nout |x\nerr\n");

    const auto fresh = folder / "fresh.log";
    EXPECT_EQ(run_command({.program = script, .log = fresh}), 0);
    EXPECT_EQ(slurp(fresh), "out |\nerr\n");
}

TEST(ProcessRunner, AnOutputFileTakesStandardOutputAloneAndIsReplaced) {
    TempFolder folder;
    const auto script = folder.script("answer.sh", "echo \"path $1\"\necho warning >&2\n");
    // The old text is 26 bytes and the new answer 7, so a file opened without truncation would
    // still show the old tail after "path x".
    const auto output = folder.write("answer.txt", "stale text that is longer\n");
    const auto log = folder / "answer.log";
    EXPECT_EQ(run_command({.program = script, .args = {"x"}, .log = log, .output = output}), 0);
    EXPECT_EQ(slurp(output), "path x\n");
    EXPECT_EQ(slurp(log), "warning\n");

    // Without a log, standard error is dropped.
    EXPECT_EQ(run_command({.program = script, .args = {"y"}, .output = output}), 0);
    EXPECT_EQ(slurp(output), "path y\n");
}

TEST(ProcessRunner, WithoutALogOutputIsDiscardedAndTheRunCompletes) {
    TempFolder folder;
    // Writes about 19 kB that nobody reads. A shell killed for writing to a closed pipe would end
    // by signal and give a nonzero code.
    const auto script = folder.script("loud.sh", "i=0; while [ $i -lt 2000 ]; do echo line $i; i=$((i+1)); done\n");
    EXPECT_EQ(run_command({.program = script}), 0);
}

TEST(ProcessRunner, ChildSeesOverridesMergedIntoTheInheritedEnvironment) {
    TempFolder folder;
    ScopedEnv inherited("VORN_TEST_INHERITED", "kept");
    ScopedEnv replaced("VORN_TEST_REPLACED", "old");
    const auto script = folder.script("env.sh", "echo \"$VORN_TEST_INHERITED $VORN_TEST_REPLACED $VORN_TEST_NEW\"\n");
    const auto log = folder / "env.log";
    EXPECT_EQ(run_command({.program = script,
                           .log = log,
                           .env = {{"VORN_TEST_REPLACED", "new"}, {"VORN_TEST_NEW", "added"}}}),
              0);
    // The second run has no overrides and must see the old values again, which shows that the
    // first run did not alter this process's own environment. The unset third variable leaves the
    // trailing blank.
    EXPECT_EQ(run_command({.program = script, .log = log}), 0);
    EXPECT_EQ(slurp(log), "kept new added\nkept old \n");
}

TEST(ProcessRunner, ChildInheritsOnlyItsStandardStreams) {
    TempFolder folder;
    // Lists where every open descriptor of the shell points.
    const auto script = folder.script("fds.sh", "for f in /proc/$$/fd/*; do readlink \"$f\"; done\nexit 0\n");
    const auto log = folder / "fds.log";
    // The script ends with its own "exit 0", so a readlink that fails on a descriptor already
    // closed does not decide the result here.
    ASSERT_EQ(run_command({.program = script, .log = log}), 0);
    const std::string listing = slurp(log);
    std::size_t log_descriptors = 0;
    // Counts how often the log's path occurs in the listing. A log descriptor left open across the
    // exec, besides the two it was duplicated to, would make the count 3.
    for (std::size_t at = listing.find(log.string()); at != std::string::npos;
         at = listing.find(log.string(), at + 1)) {
        ++log_descriptors;
    }
    EXPECT_EQ(log_descriptors, 2u) << listing;  // standard output and standard error only
}

TEST(ProcessRunner, SearchesOnlyAbsolutePathEntries) {
    TempFolder folder;
    folder.script("bin/vorn-test-tool", "echo found\n");
    folder.script("relative/vorn-other-tool", "echo wrong\n");
    const auto log = folder / "path.log";
    // The first three entries are a relative name, an empty one, which by convention means the
    // current folder, and a dot. All must be skipped for the search to reach the absolute bin
    // folder.
    ScopedEnv path("PATH", "relative::.:" + (folder / "bin").string() + ":/usr/bin:/bin");
    const auto old_dir = std::filesystem::current_path();
    // From here "relative" would resolve to a folder that does hold vorn-other-tool, so the
    // failure expected below can only come from skipping that entry.
    std::filesystem::current_path(folder.path());

    EXPECT_EQ(run_command({.program = "vorn-test-tool", .log = log}), 0);
    EXPECT_EQ(slurp(log), "found\n");
    EXPECT_EQ(error_text({.program = "vorn-other-tool"}),
              "Cannot start vorn-other-tool: not found in the system folder or PATH");
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow.
    std::filesystem::current_path(old_dir);
}

TEST(ProcessRunner, StartFailuresNameTheProgramOrLog) {
    TempFolder folder;
    EXPECT_EQ(error_text({.program = "vorn-no-such-program"}),
              "Cannot start vorn-no-such-program: not found in the system folder or PATH");
    const auto missing = folder / "missing" / "tool";
    const auto not_executable = folder / "not-executable";
    folder.write("not-executable", "#!/bin/sh\n");
    // With no execute bit set for anyone, Linux refuses to run the file even for the superuser, so
    // the case holds under any account.
    std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto garbage = folder / "garbage";
    folder.write("garbage", "not a program");
    // This file may be executed but has neither a "#!" line nor a binary format the kernel knows,
    // so the exec itself fails, with error 8.
    std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);
    const struct {
        std::filesystem::path program;
        std::string reason;
    } refused[] = {
        {missing, "no such file (error 2)"},
        {not_executable, "permission denied (error 13)"},
        {folder.path(), "permission denied (error 13)"},
        {garbage, "not an executable (error 8)"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(error_text({.program = c.program}), "Cannot start " + c.program.string() + ": " + c.reason);
    }
    const auto script = folder.script("ok.sh", "exit 0\n");
    // The script itself can start, so the error must come from opening the log: a folder cannot be
    // opened for writing.
    std::filesystem::create_directory(folder / "log-is-a-folder");
    EXPECT_EQ(error_text({.program = script, .log = folder / "log-is-a-folder"}),
              "Cannot open log " + (folder / "log-is-a-folder").string() + ": Is a directory");
}

// A zombie counts as gone: it no longer runs and only waits for its parent to collect it, which
// for an orphaned grandchild is outside this test's control.
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter follows the program name in brackets, and that name may itself contain
    // brackets, hence the search from the end. In "42 (sleep) Z 1" the last bracket is at 9 and
    // the state at 11.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Polls every 5 ms for up to 10 seconds. The limit stays well below the scripts' 30-second sleep,
// so a process that merely finishes by itself is not mistaken for one that was ended.
bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(ProcessRunner, CancelEndsTheProgramAndItsChildrenWith143) {
    TempFolder folder;
    // The script writes a temporary file and renames it to this path, so once the path exists both
    // process numbers are complete.
    const auto pids = folder / "pids";
    // The grandchild ignores nothing; the script waits for it like a compiler driver.
    const auto script = folder.script("sleeper.sh", "sleep 30 &\necho \"$$ $!\" > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\nwait\n");
    std::atomic<bool> cancel{false};
    int result = -1;
    std::thread runner([&] { result = run_command({.program = script, .args = {pids.string()}, .cancel = &cancel}); });
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(pids); }));
    pid_t child = 0, grandchild = 0;
    std::ifstream(pids) >> child >> grandchild;
    ASSERT_GT(grandchild, 0);
    cancel = true;
    // The join must come before result is read: it orders the runner thread's write before the
    // check below.
    runner.join();
    EXPECT_EQ(result, cancelled_exit_code);
    // The grandchild was started by the script, not by run_command, so ending the direct child
    // alone would leave it sleeping and fail this wait.
    EXPECT_TRUE(wait_until([&] { return process_gone(child) && process_gone(grandchild); }));
}

TEST(ProcessRunner, FlagRaisedBeforeTheStartEndsTheProgramAtTheFirstPoll) {
    TempFolder folder;
    const auto script = folder.script("sleeper.sh", "sleep 30\n");
    // The flag is already up, so the result is the cancellation code and not an exception or the
    // script's own 0 after 30 seconds.
    const std::atomic<bool> cancel{true};
    EXPECT_EQ(run_command({.program = script, .cancel = &cancel}), cancelled_exit_code);
}

TEST(ProcessRunner, UnraisedFlagLetsTheProgramFinish) {
    TempFolder folder;
    const auto script = folder.script("quick.sh", "exit 7\n");
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(run_command({.program = script, .cancel = &cancel}), 7);
}

TEST(CaptureOutput, ReturnsTheBytesOfASuccessfulRunOnly) {
    TempFolder folder;
    const auto file = folder / "out.txt";
    const auto ok = folder.script("ok.sh", "printf 'line\\r\\nnext'\n");
    // The bytes come back unchanged: the carriage return stays and no final newline is added.
    EXPECT_EQ(capture_output(run_command, {.program = ok}, file), "line\r\nnext");

    const auto failing = folder.script("fail.sh", "echo some output\nexit 1\n");
    EXPECT_EQ(capture_output(run_command, {.program = failing}, file), "");
    // Here run_command throws a plain runtime error, which capture_output turns into an empty
    // string, just like the failing exit code above.
    EXPECT_EQ(capture_output(run_command, {.program = "vorn-no-such-program"}, file), "");
    EXPECT_EQ(capture_output(CommandRunner{}, {.program = ok}, file), "");

    // Output of an earlier run is never read back.
    folder.write("out.txt", "stale");
    // This runner reports success but writes nothing, so "stale" would be returned if the file
    // were not cleared before the run.
    const CommandRunner silent = [](const Command&) { return 0; };
    EXPECT_EQ(capture_output(silent, {.program = ok}, file), "");
}

TEST(CaptureOutput, LetsACancellationThrough) {
    TempFolder folder;
    // Unlike a failed start, a SetupError must not become an empty string, or a cancelled build
    // would carry on as if the program had printed nothing.
    const CommandRunner cancelled = [](const Command&) -> int { throw SetupError("The game build was cancelled"); };
    EXPECT_THROW(capture_output(cancelled, {.program = "x"}, folder / "out.txt"), SetupError);
}

TEST(ProcessEnvironment, OverridesReplaceEntriesOfTheSameNameOnly) {
    const std::vector<std::string> inherited = {"PATH=/bin", "PATHEXT=x", "HOME=/root", "EMPTY="};
    EXPECT_EQ(merge_environment(inherited, {}), inherited);
    // A replaced entry is dropped from its place and the overrides follow at the end in their
    // given order, so PATH moves behind EMPTY. Names are compared whole, which spares PATHEXT, and
    // a name given twice stays twice.
    EXPECT_EQ(merge_environment(inherited, {{"PATH", "/usr/bin"}, {"NEW", "1"}, {"NEW", "2"}}),
              (std::vector<std::string>{"PATHEXT=x", "HOME=/root", "EMPTY=", "PATH=/usr/bin", "NEW=1", "NEW=2"}));
    EXPECT_EQ(merge_environment(inherited, {{"path", "lower"}}),
              (std::vector<std::string>{"PATH=/bin", "PATHEXT=x", "HOME=/root", "EMPTY=", "path=lower"}));
}

}  // namespace
}  // namespace vorn::setup
