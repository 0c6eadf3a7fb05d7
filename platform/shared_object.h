// Shared libraries loaded at run time: dlopen with every symbol bound at once
// (RTLD_NOW) and none of them visible to later libraries (RTLD_LOCAL).
#pragma once

#include <string>

#include "platform/error.h"

namespace vorn::platform {

struct SharedObject;

// Null with the loader's error text set when the library cannot be loaded.
SharedObject* load_shared_object(const std::string& path);
// Null with the error text set when the library has no such symbol.
void* find_symbol(SharedObject* library, const std::string& name);
// Unloads the library; null is ignored.
void unload_shared_object(SharedObject* library);

}  // namespace vorn::platform
