// The host table handed to the game module: one process-wide, read-only
// record of 73 service pointers, built on the first bind and kept at the same
// address until the process ends.
#pragma once

#include <cstdint>

#include "desktop/game/module_abi.h"

namespace vorn::desktop::game {

using HostApi = ::vorn_host_api;
using ModuleDescriptor = ::vorn_module_descriptor;

inline constexpr uint32_t module_abi = VORN_MODULE_ABI;
inline constexpr uint32_t host_api_size = VORN_HOST_API_SIZE;
inline constexpr uint32_t host_api_slot_count = VORN_HOST_API_SLOTS;

// Clears the 592 bytes at `storage`, writes the header and every slot, and
// returns the storage as the table.
HostApi* build_host_api(void* storage);

// The process's table, built once (thread-safe) on the first call.
const HostApi& host_api();

// Whether host_api() has been called yet.
bool host_api_built();

}  // namespace vorn::desktop::game
