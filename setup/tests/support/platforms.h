// The host platforms of the toolchain tests: Linux and Windows on x86-64.
#pragma once

#include "setup/platform.h"

namespace vorn::setup::testing {

inline const Platform linux_host{"linux", "x86_64", ".so", ""};
inline const Platform windows_host{"windows", "x86_64", ".dll", ".exe"};

}  // namespace vorn::setup::testing
