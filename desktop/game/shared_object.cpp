#include "desktop/game/shared_object.h"

#include <elf.h>
#include <unistd.h>

#include <cstring>

#include "desktop/import_copy.h"
#include "files/files.h"
#include "platform/error.h"
#include "setup/command.h"

namespace vorn::desktop::game {

std::string elf_shared_object_problem(const std::filesystem::path& path) {
    const std::string shown = setup::path_to_utf8(path);
    Elf64_Ehdr header{};
    try {
        // A named pipe or a device in the module's place is refused, never waited on.
        const files::InputFile file = files::open_input(path, module_import_limit);
        if (file.size < sizeof header || ::pread(file.descriptor.get(), &header, sizeof header, 0) != sizeof header) {
            return shown + " is not an ELF shared object (too short or unreadable)";
        }
    } catch (const files::Error& error) {
        return shown + " is not an ELF shared object (" + error.what() + ")";
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return shown + " is not an ELF shared object";
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_X86_64) {
        return shown + " is not built for x86-64 (64-bit, little-endian)";
    }
    if (header.e_type != ET_DYN) {
        return shown + " is not a shared object";
    }
    return {};
}

platform::SharedObject* load_shared_object(const std::filesystem::path& path, std::string& error) {
    error = elf_shared_object_problem(path);
    if (!error.empty()) {
        return nullptr;
    }
    platform::SharedObject* library = platform::load_shared_object(setup::path_to_utf8(path));
    if (library == nullptr) {
        error = platform::last_error();
    }
    return library;
}

}  // namespace vorn::desktop::game
