// STAND-IN for the mod-code part of the mod system (loading a game's mods,
// code handles, native libraries, the mod API and hook exports), which is
// not built yet: the types the opened-mod record owns, reduced to what
// destroys them, and the operations the runtime calls, with neutral bodies.
// Replace this pair when the mod-code part lands.
#pragma once

#include <memory>

namespace vrt::mods {

// A mod's loaded code.
class ModCodeHandle {
public:
    virtual ~ModCodeHandle() = default;
};

// A native library loaded for a mod.
class NativeLibraryHandle {
public:
    virtual ~NativeLibraryHandle() = default;
};

// Registers the mod API functions that mod code imports by name: none yet.
void register_config_api_exports();
// Registers the hook return-value functions: none yet.
void register_hook_exports();

}  // namespace vrt::mods
