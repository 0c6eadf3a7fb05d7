// Whether a process has ended, for tests that check that nothing they
// started is left running.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

namespace vorn::testing {

// True when process `pid` no longer exists or has ended and waits to be
// reaped (a zombie).
inline bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto name_end = text.rfind(')');
    return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'Z';
}

}  // namespace vorn::testing
