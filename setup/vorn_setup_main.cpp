// vorn_setup: builds the game module from the user's ROM on the command line.

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "setup/build_run.h"
#include "setup/command.h"
#include "setup/command_line.h"
#include "setup/platform.h"
#include "setup/setup_types.h"
#include "setup/storage_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn::setup;

std::optional<std::string> environment_value(const std::string& name) {
    if (const char* value = std::getenv(name.c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

// The folder of the running program, "." when it cannot be found.
fs::path program_folder() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error || executable.empty() ? fs::path(".") : executable.parent_path();
}

void print_usage() {
    std::fputs(std::string(usage_text()).c_str(), stdout);
}

// Ctrl-C and SIGTERM reach only this process (every compiler runs in its own
// process group), so they become the build's cancel flag: the run ends the
// programs it started, removes its work folder and returns.
std::atomic<bool> cancel_requested{false};
std::atomic<int> cancel_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "both are set from a signal handler");

void request_cancel(int signal) {
    cancel_signal.store(signal);
    cancel_requested.store(true);
}

void cancel_on_interrupt_and_terminate() {
    struct sigaction action {};
    action.sa_handler = request_cancel;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

Reporter console_reporter() {
    return Reporter{
        [](int index, int total, const std::string& text) {
            std::printf("[%d/%d] %s\n", index, total, text.c_str());
            std::fflush(stdout);
        },
        [](const std::string& text) {
            std::printf("      %s\n", text.c_str());
            std::fflush(stdout);
        },
    };
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.jobs = default_jobs();
    if (const auto cc = environment_value("CC")) {
        options.cc = *cc;
    }
    const fs::path program_dir = program_folder();
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (parse_arguments(args, options) == CommandLineAction::show_usage) {
            print_usage();
            return 0;
        }
        if (options.rom.empty()) {
            print_usage();
            return 2;
        }
        fill_defaults(options, DefaultSources{program_dir, environment_value, user_storage_folder});
        const CommandRunner runner = [](const Command& command) { return run_command(command); };
        options.cancel = &cancel_requested;
        cancel_on_interrupt_and_terminate();
        const SetupResult result = run_setup(options, runner, console_reporter());
        const std::string target = options.target ? " for " + platform_name(*options.target) : std::string();
        std::printf("%s%s: %s\n", result.built ? "Built" : "Ready", target.c_str(),
                    path_to_utf8(result.module).c_str());
        return 0;
    } catch (const std::exception& error) {
        if (cancel_requested.load()) {
            std::fputs("vorn_setup: Cancelled\n", stderr);
            return 128 + cancel_signal.load();  // the shell's code of a death by that signal
        }
        std::fprintf(stderr, "vorn_setup: %s\n", error.what());
        return 1;
    }
}
