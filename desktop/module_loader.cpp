/*
 * Decides which game module file the process uses, loads it once and keeps its descriptor, and
 * puts new module files in place. load_module first installs a staged module if there is a staging
 * folder, then walks module_candidates in order and opens the first regular file it finds. The
 * result lands in kept, which is guarded by module_mutex() and is not reset here once set.
 * install_module_file is the common last step for staged and imported modules.
 */
#include "desktop/module_loader.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <system_error>

#include "desktop/game/module_binding.h"
#include "desktop/game/shared_object.h"
#include "desktop/import_copy.h"
#include "files/files.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "setup/command.h"
#include "setup/own_folders.h"
#include "setup/setup_error.h"
#include "setup/setup_types.h"

namespace vorn::desktop::game {

namespace fs = std::filesystem;

namespace {

// Set only by load_module, after the module has been both loaded and bound, so a failed attempt
// leaves it null and a later call tries again.
const ModuleDescriptor* kept = nullptr;

// How a user without a module gets one, on the desktop.
constexpr const char* build_hint =
    "Build it from your ROM with the console tool beside this program: vorn_setup --rom <ROM file> --data <storage "
    "folder> puts it in the game folder below (vorn_setup --help tells more). Or place a built one beside the "
    "application or in that folder.";

// The value of VORN_GAME_MODULE; empty when unset or empty.
std::string module_override() {
    const char* value = std::getenv("VORN_GAME_MODULE");
    return value != nullptr ? std::string(value) : std::string();
}

// Leaves out untouched on failure. A file over the module limit is not accepted, which bounds the
// memory used for the comparison of staged and installed modules.
bool read_whole_file(const fs::path& path, std::string& out) {
    std::optional<std::string> bytes = files::try_read_text(path, module_import_limit);
    if (!bytes) {
        return false;
    }
    out = std::move(*bytes);
    return true;
}

}  // namespace

std::string module_file_name() { return "vorn-game.so"; }
// A fixed name, unlike the numbered one of the import copy, so a file left by an interrupted
// import is found and removed by the next one.
std::string import_temporary_name() { return ".import-" + module_file_name(); }
std::string expected_rom_sha1() { return setup::supported_rom_sha1(); }

// A function-local static is built on first use, so callers in other files cannot meet it before
// its construction. The mutex is not recursive: code that holds it must use kept_module() and not
// loaded_module().
std::mutex& module_mutex() {
    static std::mutex mutex;
    return mutex;
}

const ModuleDescriptor* kept_module() { return kept; }

std::string path_to_utf8(const fs::path& path) { return setup::path_to_utf8(path); }

bool is_regular_file_quiet(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

fs::path application_folder() {
    fs::path folder = setup::path_from_utf8(platform::base_path());
    if (!folder.is_absolute()) {
        return {};
    }
    // The base path ends in a separator; the folder is named without one.
    while (!folder.has_filename() && folder.parent_path() != folder) {
        folder = folder.parent_path();
    }
    return folder;
}

// The order is the precedence load_module follows. Paths are listed without looking at the disk,
// so the missing-module message can name each place that was tried.
std::vector<fs::path> module_candidates(const fs::path& storage) {
    std::vector<fs::path> candidates;
    const std::string override_path = module_override();
    if (!override_path.empty()) {
        candidates.push_back(setup::path_from_utf8(override_path));
    }
    const fs::path app = application_folder();
    if (!app.empty() && app.is_absolute()) {
        candidates.push_back(app / module_file_name());
    }
    if (!storage.empty()) {
        candidates.push_back(storage / "game" / module_file_name());
    }
    return candidates;
}

bool any_module_present(const fs::path& storage) {
    for (const fs::path& candidate : module_candidates(storage)) {
        if (is_regular_file_quiet(candidate)) {
            return true;
        }
    }
    return false;
}

// An override counts as present even if no file stands at its path; load_module finds that out
// later. The storage folder is not considered here, unlike in any_module_present.
bool module_present() {
    if (!module_override().empty()) {
        return true;
    }
    const fs::path app = application_folder();
    return !app.empty() && is_regular_file_quiet(app / module_file_name());
}

bool game_build_supported() { return true; }
fs::path game_folder(const fs::path& storage) {
    try {
        // The setup's error is rethrown as ModuleError, the one type that load_module and the
        // importers' callers are told to expect.
        setup::make_own_folder(storage, "game");
    } catch (const setup::SetupError& error) {
        throw ModuleError(error.what());
    }
    return storage / "game";
}

void prepare_module_folder() {}
fs::path staging_folder() { return {}; }

// Removing a file here takes only its folder's permission, whatever the
// file's own mode (an installed module is read-only), so no mode is changed
// first: a mode change would follow a link planted at the name to its target.
// The link itself goes, its target stays untouched.
void force_remove(const fs::path& path) {
    std::error_code error;
    // Also deletes an empty folder at this path; a folder with content makes the call fail, and
    // that error is dropped.
    fs::remove(path, error);
}

void install_module_file(const fs::path& temporary, const fs::path& target) {
    // Read and executable for its owner only, as an installed module stays.
    constexpr mode_t installed_mode = 0500;
    // Two attempts at most: first is true only in the first pass, so a second failure always
    // reaches the cleanup and the throw.
    for (bool first = true;; first = false) {
        try {
            files::publish_file(temporary, target, installed_mode);
            return;
        } catch (const files::Error& failure) {
            if (failure.fault() == files::Fault::not_durable) {
                // The new module is in place and is the one the game loads.
                log::warning("%s", failure.what());
                return;
            }
            // Only an empty folder in the module's place is cleared for a
            // second try; the installed module itself is never removed, so a
            // failed install leaves it as it was.
            if (first && ::rmdir(target.c_str()) == 0) {
                continue;
            }
            force_remove(temporary);
            throw ModuleError("Cannot install the game module as " + path_to_utf8(target) + ": " + failure.what());
        }
    }
}

// Returns true only when a staged module has replaced the installed one. False means there was
// nothing to do: no staging folder, no regular file in it, or the same bytes already installed.
// The caller holds module_mutex(), as load_module does, because the temporary's name is shared
// with import_module.
bool install_staged_module(const fs::path& staging, const fs::path& storage) {
    if (staging.empty()) {
        return false;
    }
    const fs::path staged = staging / module_file_name();
    const fs::path target = storage / "game" / module_file_name();
    std::error_code error;
    const fs::file_status status = fs::status(staged, error);
    // Tested before the error code, since a missing file may set that code as well and is no
    // failure here.
    if (status.type() == fs::file_type::not_found) {
        return false;
    }
    if (error) {
        throw ModuleError("Cannot access the staged game module " + path_to_utf8(staged) + ": " + error.message());
    }
    if (!fs::is_regular_file(status)) {
        return false;
    }
    std::string bytes;
    if (!read_whole_file(staged, bytes) || bytes.empty()) {
        throw ModuleError("The staged game module " + path_to_utf8(staged) + " is empty or unreadable");
    }
    std::string installed;
    // Equal bytes need no install; the staged copy is dropped so that it is not compared again at
    // the next start.
    if (is_regular_file_quiet(target) && read_whole_file(target, installed) && installed == bytes) {
        fs::remove(staged, error);
        return false;
    }
    const fs::path temporary = game_folder(storage) / import_temporary_name();
    try {
        files::write_new_file(temporary, bytes);
    } catch (const files::Error& failure) {
        throw ModuleError("Cannot copy the game module to " + path_to_utf8(target) + ": " + failure.what());
    }
    install_module_file(temporary, target);
    // Removed only after the install, so a failure above leaves the staged file for another try.
    // If this removal fails, the next run finds equal bytes and tries it again.
    fs::remove(staged, error);
    return true;
}

std::string missing_module_message(const std::vector<fs::path>& candidates, const fs::path& staging,
                                   bool cannot_build, const std::string& detail) {
    std::vector<std::string> lines;
    lines.push_back("The game module " + module_file_name() + " was not found.");
    if (!detail.empty()) {
        lines.push_back(detail);
    }
    // The build hint needs both conditions. With a staging folder, or when the caller says that
    // building is impossible, the phone instructions are used instead.
    if (staging.empty() && !cannot_build) {
        lines.push_back(build_hint);
    } else {
        lines.push_back("The phone cannot build it. On a computer with the Android NDK run once");
        lines.push_back("(vorn_setup is in the desktop launcher package):");
        lines.push_back("  vorn_setup --rom your.z64 --target android-arm64");
        lines.push_back("Copy the " + module_file_name() + " it names to this phone, press Select game module,");
        lines.push_back("pick that file, then press Select ROM.");
        if (!staging.empty()) {
            lines.push_back("Or adb push it to " + path_to_utf8(staging) + " and start the application again.");
        } else {
            lines.push_back("Copying it to shared storage is not used on Android 10 or older.");
        }
    }
    lines.push_back("Looked in:");
    for (const fs::path& candidate : candidates) {
        lines.push_back("  " + path_to_utf8(candidate));
    }
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The line break goes before each line but the first, so the text has none at its end.
        text += (i == 0 ? "" : "\n") + lines[i];
    }
    return text;
}

// Tests the places in the order of module_candidates: a path that is both the override and the one
// beside the program is reported as the override. Any other path is taken for the storage
// folder's, so only candidates should be passed in.
std::string module_origin(const fs::path& candidate) {
    const std::string path = path_to_utf8(candidate);
    const std::string override_path = module_override();
    if (!override_path.empty() && candidate == setup::path_from_utf8(override_path)) {
        return "This is the module VORN_GAME_MODULE names, " + path + ".";
    }
    const fs::path app = application_folder();
    if (!app.empty() && candidate == app / module_file_name()) {
        return "This is the module beside the program, " + path +
               ": it is found before the one in the storage folder, so a module built there is not used until this "
               "one is replaced or removed.";
    }
    return "This is the module in the storage folder, " + path + ".";
}

// Neither locks nor sets kept; load_module does both around it. Only the descriptor is returned,
// so after a successful bind the caller has no handle to unload the library with.
const ModuleDescriptor* open_module(const fs::path& path, const std::string& expected_sha1) {
    std::string error;
    platform::SharedObject* library = load_shared_object(path, error);
    if (library == nullptr) {
        throw ModuleError("Cannot load game module " + path_to_utf8(path) + ": " + error);
    }
    try {
        return bind_module(library, path, expected_sha1);
    } catch (...) {
        platform::unload_shared_object(library);
        throw;
    }
}

const ModuleDescriptor* load_module(const fs::path& storage) {
    std::lock_guard lock(module_mutex());
    if (kept != nullptr) {
        return kept;
    }
    std::string detail;
    const fs::path staging = staging_folder();
    if (!staging.empty()) {
        // A failed staged install does not stop the start, since an installed module may still
        // work. Its text is logged, and it reaches the user only if no candidate is present.
        try {
            install_staged_module(staging, storage);
        } catch (const ModuleError& e) {
            detail = e.what();
            log::warning("%s", detail.c_str());
        }
    }
    const std::vector<fs::path> candidates = module_candidates(storage);
    for (const fs::path& candidate : candidates) {
        // The first file present decides. If it fails to load, the search ends with an error
        // instead of moving on, and module_origin tells the user which file has to be replaced.
        if (is_regular_file_quiet(candidate)) {
            try {
                kept = open_module(candidate, expected_rom_sha1());
            } catch (const ModuleError& failure) {
                throw ModuleError(std::string(failure.what()) + "\n" + module_origin(candidate));
            }
            return kept;
        }
    }
    throw ModuleError(missing_module_message(candidates, staging, false, detail));
}

const ModuleDescriptor* loaded_module() {
    std::lock_guard lock(module_mutex());
    if (kept == nullptr) {
        throw ModuleError("Game module is not loaded");
    }
    return kept;
}

}  // namespace vorn::desktop::game
