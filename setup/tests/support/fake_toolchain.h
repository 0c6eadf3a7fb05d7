#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "setup/command.h"

namespace vorn::setup::testing {

// A runner that plays compilers, curl and tar without starting anything. A
// compiler named in `working` answers "--version" with its version line and
// writes the file after "-o"; one named in `version_only` answers "--version"
// but fails to compile. Every other program is "not found".
class FakeToolchain {
public:
    std::map<std::string, std::string> working;       // executable -> "--version" output
    std::map<std::string, std::string> version_only;  // executable -> "--version" output
    std::vector<Command> commands;                    // every command run, in order

    CommandRunner runner();
    // Executables of the commands run, in order.
    std::vector<std::string> programs() const;

private:
    int run(const Command& command);
    std::mutex mutex_;
};

}  // namespace vorn::setup::testing
