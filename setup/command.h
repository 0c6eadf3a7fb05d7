#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::setup {

// One run of an outside program.
struct Command {
    std::filesystem::path program;  // a bare name is searched for on PATH
    std::vector<std::string> args;  // UTF-8, unquoted, one element per argument
    std::filesystem::path log;      // stdout and stderr are appended here; empty = discarded
    std::vector<std::pair<std::string, std::string>> env;  // overrides, in order
    const std::atomic<bool>* cancel = nullptr;              // polled while the program runs
    std::filesystem::path output;  // when set, stdout alone is written here (replacing it); stderr goes to the log
};

// Runs one command to completion and returns its exit code; throws when the
// command cannot be run at all.
using CommandRunner = std::function<int(const Command&)>;

// Exit code of a run ended through its cancel flag.
inline constexpr int cancelled_exit_code = 143;

// The message of the SetupError that ends a cancelled build.
inline constexpr const char* cancelled_message = "The game build was cancelled";

// The runner that a cancellable build gives its steps: it hands `cancel` to
// every command, so that raising it ends the program that runs, and throws
// SetupError(cancelled_message) in place of starting a command once the flag
// is up or of returning the exit code of one it ended. A cancelled build thus
// ends as cancelled, never as a program that failed. A null flag gives
// `runner` itself.
CommandRunner cancellable_runner(CommandRunner runner, const std::atomic<bool>* cancel);

// The default runner: starts the program in its own process group with the
// log as its standard output and error and waits for it.
int run_command(const Command& command);

// Runs the command with its log set to `file` and returns what the program
// wrote there; an empty string when the run failed or exited non-zero.
std::string capture_output(const CommandRunner& runner, Command command, const std::filesystem::path& file);

// The program to start: a name with a folder part is used as it is, a bare
// name is searched in the absolute entries of PATH.
std::filesystem::path resolve_executable(const Command& command);

std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(const std::string& text);

}  // namespace vorn::setup
