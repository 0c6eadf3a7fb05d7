// The platform layer's error text: every failing platform call leaves its
// reason here, per thread, for the caller to append to its own message.
#pragma once

#include <string>

namespace vorn::platform {

// The text of the last failure on this thread; empty when none was recorded.
std::string last_error();
void set_error(std::string text);

}  // namespace vorn::platform
