// The one exception for every failure about the game module: finding,
// loading, binding, checking or importing it. Its message is the full text
// for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace vorn::desktop::game {

class ModuleError : public std::runtime_error {
public:
    explicit ModuleError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vorn::desktop::game
