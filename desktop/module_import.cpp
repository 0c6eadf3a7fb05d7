/*
 * Replaces the installed game module with a picked file, but only after that file has proved
 * loadable. import_module takes the file into the game folder under a temporary name, scans it for
 * the export name, loads and binds it as a trial, unloads it and hands it to install_module_file.
 * The module mutex is held from start to end, because the temporary's name is fixed and two
 * imports would overwrite each other's file.
 */
#include "desktop/module_import.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "desktop/game/module_binding.h"
#include "desktop/game/shared_object.h"
#include "desktop/import_copy.h"
#include "desktop/module_loader.h"
#include "files/files.h"

namespace vorn::desktop::game {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view export_name = VORN_MODULE_INIT_NAME;
constexpr size_t scan_block = 65536;

// Moves (or copies) the picked file to the temporary.
void take_file(const fs::path& file, const fs::path& temporary) {
    std::error_code error;
    fs::rename(file, temporary, error);
    if (!error) {
        return;
    }
    // A rename cannot cross file systems, so any failed rename falls back to reading the whole
    // file into memory and writing it out.
    try {
        files::write_new_file(temporary, files::read_text(file, module_import_limit));
    } catch (const files::Error& failure) {
        // A copy cut short is no module: nothing of it stays behind.
        force_remove(temporary);
        throw ModuleError("Cannot copy the game module to " + path_to_utf8(temporary) + ": " + failure.cause());
    }
    // The copy is complete by now, so a source that cannot be deleted does not fail the import.
    fs::remove(file, error);
}

}  // namespace

bool file_contains_module_export(const fs::path& path) {
    std::optional<files::InputFile> file;
    try {
        file = files::open_input(path, module_import_limit);
    } catch (const files::Error&) {
        return false;
    }
    std::vector<char> buffer;
    std::vector<char> block(scan_block);
    for (;;) {
        const ssize_t got = ::read(file->descriptor.get(), block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read error counts like the end of the file: the name was not found.
        if (got <= 0) {
            return false;
        }
        buffer.insert(buffer.end(), block.begin(), block.begin() + got);
        if (std::search(buffer.begin(), buffer.end(), export_name.begin(), export_name.end()) != buffer.end()) {
            return true;
        }
        // One byte less than the name is kept. With a 16-byte name that is 15 bytes, so a name
        // with 10 bytes in one block and 6 in the next is still found, while the buffer stays
        // within one block plus 15 bytes.
        const size_t keep = std::min(buffer.size(), export_name.size() - 1);
        buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(keep));
    }
}

void import_module(const fs::path& file, const fs::path& storage) {
    std::lock_guard lock(module_mutex());
    // kept_module() takes no lock itself; loaded_module() would lock the same mutex again here.
    if (kept_module() != nullptr) {
        throw ModuleError("A game module is already in use; restart the application to use a different one");
    }
    const fs::path folder = game_folder(storage);
    const fs::path temporary = folder / import_temporary_name();
    force_remove(temporary);
    take_file(file, temporary);

    if (!file_contains_module_export(temporary)) {
        force_remove(temporary);
        throw ModuleError("The selected file is not a game module (" VORN_MODULE_INIT_NAME " not found in it)");
    }
    // Stays null when loading fails, and the catch block below is reached in that case too.
    platform::SharedObject* library = nullptr;
    try {
        std::string load_error;
        library = load_shared_object(temporary, load_error);
        if (library == nullptr) {
            throw ModuleError("The selected file is not a game module for this system: " + load_error);
        }
        bind_module(library, "The selected file", expected_rom_sha1());
    } catch (...) {
        platform::unload_shared_object(library);
        force_remove(temporary);
        throw;
    }
    // The trial's descriptor was not stored, so nothing here refers to the library once it is
    // unloaded. A failed install removes the temporary itself.
    platform::unload_shared_object(library);
    install_module_file(temporary, folder / module_file_name());
}

}  // namespace vorn::desktop::game
