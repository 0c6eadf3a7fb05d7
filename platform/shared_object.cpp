/*
 * Wraps the system loader so that failed loads and lookups leave a platform error text. A
 * SharedObject pointer is just the dlopen handle under its own type, and symbols found through it
 * must not be used once the library is unloaded.
 */
#include "platform/shared_object.h"

#include <dlfcn.h>

#include "platform/error.h"

namespace vorn::platform {

namespace {

// Reading dlerror also clears it, so it is called once and the text kept.
void take_loader_error() {
    const char* text = ::dlerror();
    set_error(text != nullptr ? text : "unknown loader error");
}

}  // namespace

SharedObject* load_shared_object(const std::string& path) {
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        take_loader_error();
    }
    return static_cast<SharedObject*>(library);
}

void* find_symbol(SharedObject* library, const std::string& name) {
    if (library == nullptr) {
        // dlsym would search every loaded library for a null handle.
        set_error("No library to look up " + name + " in");
        return nullptr;
    }
    ::dlerror();
    void* symbol = ::dlsym(library, name.c_str());
    if (symbol == nullptr) {
        take_loader_error();
    }
    return symbol;
}

void unload_shared_object(SharedObject* library) {
    if (library != nullptr) {
        ::dlclose(library);
    }
}

}  // namespace vorn::platform
