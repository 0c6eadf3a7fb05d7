// Ctrl-C or SIGTERM on a running vorn_setup: the compilers it started (each in
// a process group of its own, out of the terminal's reach) end with it, its
// work folder and those of earlier runs are gone, and it exits as the shell
// expects of that signal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "setup/digest.h"
#include "setup/tests/buildrun_test_support.h"
#include "testing/build_paths.h"

extern char** environ;

namespace vorn::setup {
namespace {

namespace fs = std::filesystem;
using test_support::generated_files;
using test_support::get_file;
using test_support::make_resources;
using test_support::make_test_rom;
using test_support::put_file;
using test_support::ScratchFolder;
using test_support::SlowTools;
using test_support::write_slow_tools;

using Clock = std::chrono::steady_clock;

// A missing stat file means the process has ended. A zombie counts as gone too, since it runs no
// more and merely waits to be reaped. The state letter follows the program name in parentheses,
// and that name may itself hold blanks or parentheses, hence the search for the last one: in "4242
// (sh) Z 1" it is at index 8 and the letter at 10.
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// The condition is tested before the clock, so it runs at least once even with a zero limit.
// Between tests the thread sleeps 10 ms.
bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The process ids written one line at a time by the slow compilers, the
// driver's and its child's.
std::vector<pid_t> recorded_pids(const fs::path& file) {
    std::vector<pid_t> pids;
    std::istringstream lines(get_file(file));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        for (pid_t pid = 0; words >> pid;) pids.push_back(pid);
    }
    return pids;
}

// A folder that cannot be opened gives the end iterator and so an empty list instead of an
// exception. Only names beginning with "work-" count, which leaves out "logs".
std::vector<fs::path> work_folders(const fs::path& setup_folder) {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (fs::directory_iterator entry(setup_folder, ignored), end; entry != end; entry.increment(ignored)) {
        if (entry->path().filename().string().rfind("work-", 0) == 0) found.push_back(entry->path());
    }
    return found;
}

// vorn_setup running with its standard output on a pipe the test reads.
class RunningSetup {
public:
    RunningSetup(const std::vector<std::string>& args, const fs::path& error_file) {
        int fds[2];
        // Close-on-exec drops both pipe ends in the program; the copy dup2 makes as its standard
        // output stays open.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> texts{vorn::build_paths::setup_test_rom_program()};
        texts.insert(texts.end(), args.begin(), args.end());
        // The pointers refer into texts, so every string must be in place before the first is
        // taken and must live until posix_spawn returns.
        std::vector<char*> argv;
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // With the parent's write end closed, a read reports the end of output once no other
        // process holds the pipe.
        out_ = fds[0];
        if (error != 0) throw std::runtime_error("cannot start vorn_setup");
    }
    // After a successful wait() pid_ is 0 and nothing is killed. Otherwise a test that stopped
    // early kills and reaps its program here.
    ~RunningSetup() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }
    RunningSetup(const RunningSetup&) = delete;
    RunningSetup& operator=(const RunningSetup&) = delete;

    // Reads standard output until `text` appears or it ends; true when it appeared.
    bool read_until(const std::string& text) {
        // The whole output is searched after each read, so a text split over two reads is still
        // found. The short poll timeout lets the loop look at its deadline while the program is
        // silent.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (output_.find(text) == std::string::npos && Clock::now() < deadline) {
            pollfd entry{out_, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(out_, buffer, sizeof buffer);
            if (got <= 0) break;
            output_.append(buffer, static_cast<std::size_t>(got));
        }
        return output_.find(text) != std::string::npos;
    }

    // Only vorn_setup gets the signal, not its process group, so ending the compilers is left to
    // it. Call it before wait(), because pid 0 would address the test's own group.
    void signal(int number) const { ::kill(pid_, number); }

    // The wait status, or -1 when the program did not end in time.
    int wait() {
        int status = -1;
        const bool ended = wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!ended) return -1;
        // The process has been reaped and its id may be reused, so the destructor must not signal
        // it.
        pid_ = 0;
        return status;
    }

    const std::string& output() const { return output_; }

private:
    pid_t pid_ = 0;
    int out_ = -1;
    std::string output_;
};

// The exit codes are 128 plus the signal number: 2 for SIGINT gives 130, 15 for SIGTERM gives 143.
TEST(VornSetupCancel, SignalDuringTheCompileEndsEveryCompilerAndLeavesNoWorkFolder) {
    const struct {
        const char* label;
        int signal;
        int exit_code;
    } cases[] = {
        {"Ctrl-C", SIGINT, 130},
        {"SIGTERM", SIGTERM, 143},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        const fs::path rom = scratch / "game.z64";
        put_file(rom, make_test_rom());
        const std::string rom_sha1 = sha1_hex(get_file(rom));
        const fs::path resources = scratch / "resources";
        make_resources(resources, rom_sha1, generated_files());
        const fs::path pids = scratch / "pids";
        const SlowTools tools = write_slow_tools(scratch.path(), pids);

        const fs::path data = scratch / "data";
        // No process of this run made this folder, so its removal shows that vorn_setup clears
        // what earlier runs left.
        const fs::path earlier_work = data / "setup" / "work-20260101-000000-4242-0";
        put_file(earlier_work / "obj" / "funcs_0.o", "left by a run that was killed");

        // Two jobs let both sources compile at once; each slow compiler records two ids, so four
        // ids mean that both are running.
        RunningSetup setup({"--rom", rom.string(), "--data", data.string(), "--resources", resources.string(),
                            "--recompiler", tools.recompiler.string(), "--compiler", tools.compiler.string(), "--jobs", "2", "--no-download"},
                           scratch / "err");
        ASSERT_TRUE(setup.read_until("[4/5]")) << setup.output() << get_file(scratch / "err");
        // Both generated sources are being compiled when the signal comes.
        ASSERT_TRUE(wait_until([&] { return recorded_pids(pids).size() == 4; })) << get_file(pids);
        EXPECT_TRUE(work_folders(data / "setup").size() == 1 && !fs::exists(earlier_work))
            << "the earlier run's folder is removed, this run's is there";

        setup.signal(c.signal);
        const int status = setup.wait();
        ASSERT_NE(status, -1) << "vorn_setup did not end";
        // A normal exit with the code is required; death by the signal itself would fail here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_code) << "wait status " << status;
        EXPECT_EQ(get_file(scratch / "err"), "vorn_setup: Cancelled\n");
        for (const pid_t pid : recorded_pids(pids)) {
            EXPECT_TRUE(wait_until([&] { return process_gone(pid); })) << "pid " << pid;
        }
        EXPECT_TRUE(work_folders(data / "setup").empty());
        EXPECT_TRUE(fs::exists(data / "setup" / "logs")) << "the logs stay for the user";
    }
}

}  // namespace
}  // namespace vorn::setup
