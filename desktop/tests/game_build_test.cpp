#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/game_build.h"
#include "setup/digest.h"
#include "setup/setup_error.h"
#include "setup/tests/buildrun_test_support.h"

namespace vorn::desktop {
namespace {

// A stand-in for run_setup that reports one step and then waits until the
// test lets it finish (or fail).
struct ScriptedSetup {
    // Guards the fields below, which the worker and the test both use. The tests read runs and
    // roms_seen without it, once the worker has finished.
    std::mutex mutex;
    std::condition_variable cv;
    bool step_reported = false;
    bool released = false;
    bool fail = false;
    int runs = 0;
    std::vector<std::string> roms_seen;

    // The returned function keeps a pointer to this object, so the script has to outlive the
    // GameBuild that runs it.
    GameBuild::SetupFunction function() {
        return [this](const setup::Options& options, const setup::CommandRunner&, const setup::Reporter& reporter) {
            {
                // Held for this block alone, so the reporter is not called with the mutex locked.
                std::lock_guard lock(mutex);
                ++runs;
                roms_seen.push_back(options.rom_bytes.value_or(""));
            }
            reporter.step(2, 5, "Looking for a C compiler");
            reporter.detail("Compiled 3/7");
            std::unique_lock lock(mutex);
            // Set after the reporter calls, so when wait_for_step returns, the step is already in
            // the message that poll gives.
            step_reported = true;
            cv.notify_all();
            // Tests released before sleeping, so a release that came before the build started is
            // not missed.
            cv.wait(lock, [this] { return released; });
            if (fail) {
                throw setup::SetupError("The C compiler failed");
            }
            return setup::SetupResult{};
        };
    }
    void wait_for_step() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return step_reported; });
    }
    // The release is lasting: later runs of the same script go straight through with the same
    // outcome.
    void release(bool failing) {
        std::lock_guard lock(mutex);
        fail = failing;
        released = true;
        cv.notify_all();
    }
};

// Polls until the build reports itself finished (the worker has ended).
std::unique_ptr<GameBuild::Status> poll_until_finished(GameBuild& build) {
    for (;;) {
        std::unique_ptr<GameBuild::Status> status = build.poll();
        // A null status ends the loop as well; no build is left to wait for, so going on would
        // spin forever.
        if (!status || !status->running) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

const std::vector<uint8_t> rom_bytes = {0x80, 0x37, 0x12, 0x40, 1, 2, 3};

TEST(GameBuild, SuccessfulBuildHandsTheRomBackOnce) {
    ScriptedSetup script;
    GameBuild build(script.function());
    EXPECT_EQ(build.poll(), nullptr);
    std::vector<uint8_t> rom = rom_bytes;
    build.start_from_rom(std::move(rom), "/storage");
    // The ROM was moved into the build, not copied; it comes back in the final status.
    EXPECT_TRUE(rom.empty());
    std::unique_ptr<GameBuild::Status> status = build.poll();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->running);
    if (status->message != "Preparing the game...") {  // the step may already have come
        EXPECT_EQ(status->message, "Building the game from your ROM (one time)\n\n[2/5] Looking for a C compiler");
    }

    script.wait_for_step();
    status = build.poll();
    EXPECT_TRUE(status->running);
    EXPECT_EQ(status->message, "Building the game from your ROM (one time)\n\n[2/5] Looking for a C compiler");

    // Ignored while running: the first build and its ROM stay.
    std::vector<uint8_t> other = {1, 2, 3};
    build.start_from_rom(std::move(other), "/elsewhere");
    // The refused call leaves the caller's vector untouched, although it was passed with
    // std::move.
    EXPECT_EQ(other.size(), 3u);

    script.release(false);
    status = poll_until_finished(build);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->failed);
    EXPECT_EQ(status->rom, rom_bytes);
    // The previous status took the result with it, so the build is back to having nothing to
    // report.
    EXPECT_EQ(build.poll(), nullptr);
    EXPECT_EQ(script.runs, 1);
    EXPECT_EQ(script.roms_seen.front(), std::string(rom_bytes.begin(), rom_bytes.end()));
}

// The text of the SetupError ends up below the heading in the message, and the ROM is not handed
// back.
TEST(GameBuild, FailedBuildReportsTheErrorWithoutTheRom) {
    ScriptedSetup script;
    GameBuild build(script.function());
    std::vector<uint8_t> rom = rom_bytes;
    build.start_from_rom(std::move(rom), "/storage");
    script.wait_for_step();
    script.release(true);
    std::unique_ptr<GameBuild::Status> status = poll_until_finished(build);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->failed);
    EXPECT_TRUE(status->rom.empty());
    EXPECT_EQ(status->message, "Building the game failed:\nThe C compiler failed");
    EXPECT_FALSE(build.running());
}

TEST(GameBuild, UnpolledFinishedBuildIsReplacedByTheNextStart) {
    ScriptedSetup first;
    GameBuild build(first.function());
    // Released before the start, so neither of the two runs waits. The script ignores its command
    // runner, which is why null will do.
    first.release(true);
    build.start({}, nullptr);
    // Waits with running() and not poll(), because a poll would collect the failure that has to be
    // left uncollected here.
    while (build.running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    build.start({}, nullptr);  // joins the old worker; its failure is never reported
    std::unique_ptr<GameBuild::Status> status = poll_until_finished(build);
    EXPECT_TRUE(status->failed);  // the same script fails again
    EXPECT_EQ(first.runs, 2);
}

// The process ids of this process's children whose program is `name`.
std::vector<pid_t> children_named(const std::string& name) {
    std::vector<pid_t> found;
    // Linux lists children per thread, and the sleep is started by the worker, so looking at the
    // main thread alone would miss it.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        pid_t pid = 0;
        while (children >> pid) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string program;
            // A forked child bears its parent's name until it executes the new program, so a match
            // means that sleep has really started. A process that has gone in the meantime fails
            // to read and is skipped.
            if (std::getline(comm, program) && program == name) {
                found.push_back(pid);
            }
        }
    }
    return found;
}

TEST(GameBuild, DestroyingARunningBuildEndsItsProgramAndWaits) {
    struct Outcome {
        std::vector<std::string> errors;
    };
    // Shared with the setup function, so the errors outlive the build. They are read after the
    // destructor has joined the worker and need no lock.
    auto outcome = std::make_shared<Outcome>();
    auto setup = [outcome](const setup::Options&, const setup::CommandRunner& runner, const setup::Reporter&) {
        setup::Command sleep;
        sleep.program = "/bin/sleep";
        sleep.args = {"30"};
        // The first run is ended while it sleeps; the second starts after the cancel and must fail
        // too, not sleep for 30 seconds.
        for (int run = 0; run < 2; ++run) {  // the one that was ended, the one after it
            try {
                runner(sleep);
            } catch (const setup::SetupError& e) {
                outcome->errors.push_back(e.what());
            }
        }
        return setup::SetupResult{};
    };
    std::vector<pid_t> sleepers;
    {
        GameBuild build(setup);
        build.start({}, setup::run_command);
        while ((sleepers = children_named("sleep")).empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }  // the destructor cancels and joins the worker
    EXPECT_EQ(outcome->errors, std::vector<std::string>(2, "The game build was cancelled"));
    for (pid_t pid : sleepers) {
        // Signal 0 tests whether the process exists. An ended child not yet waited for would still
        // count, so this also shows that it was reaped.
        EXPECT_NE(::kill(pid, 0), 0) << "sleep " << pid << " still exists";
    }
}

// Gives 0 for a file that does not exist yet, so the caller can poll before the tools have written
// it.
std::size_t lines_in(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
}

// The program ends while the real build compiles: the compiles it ended are
// not counted as done, and the log says the build was cancelled, not failed.
TEST(GameBuild, EndingTheProgramDuringTheCompileLogsACancelledBuild) {
    setup::test_support::ScratchFolder scratch;
    const std::filesystem::path pids = scratch / "pids";
    const setup::test_support::SlowTools tools = setup::test_support::write_slow_tools(scratch.path(), pids);
    const std::string rom = setup::test_support::make_test_rom();
    setup::Options options;
    options.data_dir = scratch / "data";
    options.resources_dir = scratch / "resources";
    options.recompiler = tools.recompiler;
    options.compiler = tools.compiler;
    options.rom_bytes = rom;
    options.rom_sha1 = setup::sha1_hex(rom);
    options.allow_download = false;
    // Both compiles must be under way together; with one job the second would wait for the first,
    // and the count would not reach 2 during it.
    options.jobs = 2;
    setup::test_support::make_resources(options.resources_dir, options.rom_sha1,
                                        setup::test_support::generated_files());

    ::testing::internal::CaptureStdout();
    std::size_t compiling = 0;
    {
        // Without an argument the build uses the real setup. The inner block destroys it during
        // the compile, before the log is read, so the worker has finished writing.
        GameBuild build;
        build.start(options, setup::run_command);
        // Both generated sources are being compiled (nothing else has been).
        while (build.running() && (compiling = lines_in(pids)) < 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const std::string log = ::testing::internal::GetCapturedStdout();
    // The wait above also ends if the build stops early; this then fails with the log instead of
    // hanging.
    ASSERT_EQ(compiling, 2u) << log;
    EXPECT_NE(log.find("INFO:VORN: VORN game build: The game build was cancelled\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Compiled"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST(GameBuildOptions, DefaultsFromTheEnvironment) {
    // Clears what the calling shell may have set, so that the defaults are what is tested.
    unsetenv("CC");
    unsetenv("VORN_RECOMPILER");
    setup::Options options = make_build_options("/storage");
    EXPECT_EQ(options.data_dir, std::filesystem::path("/storage"));
    EXPECT_EQ(options.cc, "");
    EXPECT_GE(options.jobs, 1u);
    EXPECT_FALSE(options.rom_bytes.has_value());
    EXPECT_TRUE(options.allow_download);

    setenv("CC", "clang", 1);
    setenv("VORN_RECOMPILER", "", 1);  // empty: searched beside the application
    options = make_build_options("/storage");
    EXPECT_EQ(options.cc, "clang");
    EXPECT_EQ(find_recompiler(), options.recompiler);

    setenv("VORN_RECOMPILER", "/nowhere/Vrc", 1);
    // The path is returned as given, without a check that it exists; the missing program shows up
    // as game_build_available() being false.
    EXPECT_EQ(find_recompiler(), std::filesystem::path("/nowhere/Vrc"));
    EXPECT_FALSE(game_build_available());
    EXPECT_FALSE(game_module_current("/nowhere"));
}

}  // namespace
}  // namespace vorn::desktop
