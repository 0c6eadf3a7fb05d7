// The one failure type of the Vrc program: its message names the file and
// the cause, and the program prints it and exits non-zero.
#pragma once

#include <stdexcept>

namespace vrc_tool {

class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vrc_tool
