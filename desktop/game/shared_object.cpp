/*
 * Vets a module file by its ELF contents first and hands it to the platform loader only when no
 * problem was found, so both kinds of failure come back as one error text.
 */
#include "desktop/game/shared_object.h"

#include "desktop/import_copy.h"
#include "files/files.h"
#include "files/shared_object.h"
#include "platform/error.h"
#include "setup/command.h"

namespace vorn::desktop::game {

std::string elf_shared_object_problem(const std::filesystem::path& path) {
    const std::string shown = setup::path_to_utf8(path);
    try {
        // A named pipe or a device in the module's place is refused, never waited on.
        const std::string problem = files::shared_object_problem(path, module_import_limit);
        return problem.empty() ? problem : shown + " " + problem;
    } catch (const files::Error& error) {
        // A files::Error becomes one more reason text, so the caller has to test only for an empty
        // string.
        return shown + " is not an ELF shared object (" + error.what() + ")";
    }
}

platform::SharedObject* load_shared_object(const std::filesystem::path& path, std::string& error) {
    error = elf_shared_object_problem(path);
    if (!error.empty()) {
        return nullptr;
    }
    platform::SharedObject* library = platform::load_shared_object(setup::path_to_utf8(path));
    if (library == nullptr) {
        // The check left `error` empty, so the loader's text is the whole reason here.
        error = platform::last_error();
    }
    return library;
}

}  // namespace vorn::desktop::game
