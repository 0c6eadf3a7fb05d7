#pragma once

#include <stdexcept>
#include <string>

namespace vorn::setup {

// The setup library's exception: what() is the whole message written for the user.
class SetupError : public std::runtime_error {
public:
    explicit SetupError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vorn::setup
