// Binding a loaded game module: its export receives the host table, and the
// descriptor it returns is checked before any other code of the module runs.
#pragma once

#include <filesystem>
#include <string>

#include "desktop/game/host_api.h"
#include "desktop/game/module_error.h"
#include "platform/shared_object.h"

namespace vorn::desktop::game {

// Throws ModuleError with the first failed check's message.
void check_descriptor(const ModuleDescriptor& descriptor, const std::string& expected_rom_sha1);

// Binds an already loaded library; `shown` is the path the messages name.
// Returns the module's checked descriptor or throws ModuleError (the caller
// unloads the library).
const ModuleDescriptor* bind_module(platform::SharedObject* library, const std::filesystem::path& shown,
                                    const std::string& expected_rom_sha1);

}  // namespace vorn::desktop::game
