// The runtime's lifetime: start runs it on the calling thread and returns
// once quit was called and every thread it started has been joined.
#pragma once

#include "libvrt/src/configuration.h"

namespace vrt {

// Runs once per process. A folder of the storage folder that cannot be
// created leaves by std::filesystem::filesystem_error before any thread starts.
void start(const Configuration& config);

// The mod system's folders ("mods", "mod_config") and files in the storage folder.
void prepare_mod_folders();
// Discovers the mods, prints the ones that failed to open, applies "mods.json".
void scan_mods();

}  // namespace vrt
