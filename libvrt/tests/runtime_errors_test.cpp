/*
 * Checks what reaches stderr, the error callback and the exit status when the runtime reports an
 * error or ends on a fatal condition, and how the game state maps to a started game. Cases that
 * end the process run in a child process, whose stderr and status are then matched.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "guestcore/runtime_flags.h"
#include "guestos/errors.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> shown_errors;
void record_shown_error(const char* text) { shown_errors.emplace_back(text); }

TEST(ReportRuntimeErrorTest, WithoutCallbackOnlyWritesTheLine) {
    // Clears the callbacks, which are global and would otherwise carry over between tests.
    guestos::set_error_callbacks({});
    ::testing::internal::CaptureStderr();
    guestos::report_runtime_error("Failed to load the save file");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to load the save file\n");
}

TEST(ReportRuntimeErrorTest, WritesTheLineThenShowsIt) {
    guestos::set_error_callbacks({record_shown_error});
    ::testing::internal::CaptureStderr();
    // The percent sign shows that the text is written as it stands and not used as a format
    // string.
    guestos::report_runtime_error("100% broken");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "100% broken\n");
    EXPECT_EQ(shown_errors, std::vector<std::string>{"100% broken"});
}

struct LoudDestructor {
    ~LoudDestructor() { std::fputs("static destructor ran\n", stderr); }
};

// Sets up both kinds of cleanup that a normal exit would run, each printing a line ending in
// "ran", so their absence can be checked.
void exit_after_registering_cleanups(int status) {
    static LoudDestructor loud;
    std::atexit([] { std::fputs("atexit handler ran\n", stderr); });
    guestos::fatal_exit("runtime.cpp", 42, "start_game", status);
}

TEST(FatalExitDeathTest, WritesTheExitLineAndEndsWithTheStatus) {
    // Anchored at both ends, so a further line from a cleanup would also fail the match.
    EXPECT_EXIT(exit_after_registering_cleanups(3), ExitedWithCode(3),
                "^Exiting with exit status '3'\\. Function start_game, at file runtime\\.cpp:42\n$");
}

TEST(FatalExitDeathTest, RunsNoStaticDestructors) {
    EXPECT_EXIT(exit_after_registering_cleanups(7), ExitedWithCode(7),
                Not(HasSubstr("ran")));
}

TEST(FatalCheckDeathTest, StaysOnInEveryBuildType) {
    const int three = 3;
    EXPECT_EXIT(VORN_CHECK(1 + 1 == three), ExitedWithCode(EXIT_FAILURE),
                "1 \\+ 1 == three\nExiting with exit status '1'");
    EXPECT_EXIT(VORN_FATAL("unreachable state"), ExitedWithCode(EXIT_FAILURE), "^unreachable state\n");
}

TEST(GameStartedTest, FollowsTheGameState) {
    struct Case {
        uint32_t state;
        bool started;
    };
    const Case cases[] = {
        {vrt::game_state_waiting, false},
        {vrt::game_state_started, true},
        {vrt::game_state_quit_before_start, true},
    };
    // The state is global, so this holds only while nothing in the process has stored one; the
    // loop below leaves its last state behind.
    EXPECT_FALSE(vrt::is_game_started());  // before any start
    for (const Case& c : cases) {
        vrt::game_state.store(c.state);
        EXPECT_EQ(vrt::is_game_started(), c.started) << "state " << c.state;
    }
}

}  // namespace
