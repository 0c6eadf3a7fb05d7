/*
 * Connects the application to a loaded game module: finds the module's init function, hands it the
 * host table and checks the descriptor it returns. Each failure is thrown as a ModuleError whose
 * text tells the user what is wrong, so a caller that gets a pointer back has a descriptor that
 * passed every check.
 */
#include "desktop/game/module_binding.h"

#include <cstring>

#include "desktop/game/shared_object.h"
#include "setup/command.h"

namespace vorn::desktop::game {

void check_descriptor(const ModuleDescriptor& descriptor, const std::string& expected_rom_sha1) {
    if (descriptor.abi != module_abi) {
        throw ModuleError("Game module ABI " + std::to_string(descriptor.abi) +
                          " does not match this application (ABI " + std::to_string(module_abi) +
                          "); rebuild the game module");
    }
    // Compared before the pointers below are used, because a different structure layout would put
    // them at other offsets.
    if (descriptor.descriptor_size != sizeof(ModuleDescriptor) ||
        descriptor.section_size != sizeof(SectionTableEntry) || descriptor.function_size != sizeof(FuncEntry) ||
        descriptor.context_size != sizeof(vrt_context)) {
        throw ModuleError("Game module data layout does not match this application; rebuild the game module");
    }
    // Also guards the strcmp below, which must not be given a null rom_sha1.
    if (descriptor.entrypoint == nullptr || descriptor.sections == nullptr ||
        descriptor.pointer_function == nullptr || descriptor.rom_sha1 == nullptr || descriptor.section_count == 0) {
        throw ModuleError("Game module is incomplete");
    }
    // Exact and case-sensitive: an uppercase or padded text is another ROM.
    if (std::strcmp(descriptor.rom_sha1, expected_rom_sha1.c_str()) != 0) {
        throw ModuleError("Game module was generated from a different ROM than this application supports");
    }
}

const ModuleDescriptor* bind_module(platform::SharedObject* library, const std::filesystem::path& shown,
                                    const std::string& expected_rom_sha1) {
    auto* init = reinterpret_cast<vorn_module_init_fn*>(platform::find_symbol(library, VORN_MODULE_INIT_NAME));
    if (init == nullptr) {
        throw ModuleError(setup::path_to_utf8(shown) + " is not a game module (" VORN_MODULE_INIT_NAME " not found)");
    }
    // Runs module code for the first time; a null result means the module did not accept the host
    // table.
    const ModuleDescriptor* descriptor = init(&host_api());
    if (descriptor == nullptr) {
        throw ModuleError(setup::path_to_utf8(shown) +
                          " refused this application (ABI mismatch); rebuild the game module");
    }
    check_descriptor(*descriptor, expected_rom_sha1);
    // The module's own pointer, handed on without a copy.
    return descriptor;
}

}  // namespace vorn::desktop::game
