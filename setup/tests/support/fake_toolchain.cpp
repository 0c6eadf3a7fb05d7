/*
 * Commands run through the runner are recorded in the shared list and answered from the two
 * tables, so a test sets the tables first, runs its code and then reads the list. The mutex guards
 * the recording, so that several threads may run commands at once.
 */
#include "setup/tests/support/fake_toolchain.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace vorn::setup::testing {

namespace {

void append_to(const std::filesystem::path& log, const std::string& text) {
    if (!log.empty()) std::ofstream(log, std::ios::app | std::ios::binary) << text;
}

}  // namespace

// The runner keeps a pointer to this object, which must outlive it.
CommandRunner FakeToolchain::runner() {
    return [this](const Command& command) { return run(command); };
}

std::vector<std::string> FakeToolchain::programs() const {
    std::vector<std::string> names;
    for (const Command& command : commands) names.push_back(command.program.string());
    return names;
}

int FakeToolchain::run(const Command& command) {
    {
        std::lock_guard lock(mutex_);
        commands.push_back(command);
    }
    const std::string program = command.program.string();
    const bool asks_version =
        !command.args.empty() && (command.args.back() == "--version" || command.args.back() == "version");
    // The order matters: a program named in both tables counts as working.
    for (const auto* table : {&working, &version_only}) {
        const auto found = table->find(program);
        if (found == table->end()) continue;
        if (asks_version) {
            append_to(command.log, found->second);
            return 0;
        }
        if (table == &version_only) {
            append_to(command.log, "error: cannot compile\n");
            return 1;
        }
        // An "-o" with nothing after it writes no file, yet the command still succeeds.
        const auto output = std::find(command.args.begin(), command.args.end(), "-o");
        if (output != command.args.end() && output + 1 != command.args.end()) {
            std::ofstream(*(output + 1)) << "built";
        }
        return 0;
    }
    throw std::runtime_error("Cannot start " + program + ": not found in the system folder or PATH");
}

}  // namespace vorn::setup::testing
