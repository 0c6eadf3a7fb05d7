// Counts the program's heap allocations: linking allocation_count.cpp
// replaces the global operator new with one that counts.
#pragma once

#include <cstdint>

namespace vorn::bench {

uint64_t allocation_count();

}  // namespace vorn::bench
