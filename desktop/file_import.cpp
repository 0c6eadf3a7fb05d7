/*
 * Imports a file the user picks: a dialog names it, a worker copies it into the import folder, and
 * the result waits until it is taken. The state is shared by the caller's, the dialog's and the
 * worker's threads under import_mutex. clean_import_temporaries must come first, as it sets the
 * folder and opens imports. From then on one import runs at a time, held by the busy flag from the
 * opening of the dialog until it is cancelled or its result is taken. finish_imports closes it all
 * down.
 */
#include "desktop/file_import.h"

#include <cstdint>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/import_copy.h"
#include "desktop/platform_services.h"
#include "platform/error.h"
#include "platform/file_dialog.h"
#include "platform/log.h"
#include "setup/command.h"

namespace vorn::desktop {

namespace fs = std::filesystem;

std::mutex import_mutex;
std::atomic<uint32_t> import_sequence{0};

namespace {

struct ImportState {
    fs::path import_folder;
    ImportResult result;
    bool available = false;
    bool busy = false;
    ImportKind dialog_kind = ImportKind::rom;
    std::thread worker;

    // A process that never reached finish_imports still waits for its copy.
    ~ImportState() {
        // Destroying a std::thread that is still joinable would terminate the process.
        if (worker.joinable()) {
            worker.join();
        }
    }
};

ImportState state;

// Either a path or an error makes a result; the kind alone does not.
bool has_content(const ImportResult& result) { return !result.path.empty() || !result.error.empty(); }

bool is_temporary_name(std::string_view name) {
    constexpr std::string_view prefix = "vorn-import-";
    constexpr std::string_view suffix = ".tmp";
    if (name == ".vorn-rom.tmp") {
        return true;
    }
    // 17 is the 12 characters of the prefix, the 4 of the suffix and at least one between them, so
    // "vorn-import-.tmp" with its 16 is refused.
    return name.size() >= 17 && name.substr(0, prefix.size()) == prefix &&
           name.substr(name.size() - suffix.size()) == suffix;
}

// Leaves a finished import for the main thread, replacing (and deleting) one
// nobody took; after finish_imports the new one is deleted instead. Holds
// import_mutex. Returns the error of the deletion.
std::error_code publish_locked(ImportResult result) {
    if (!state.available) {
        state.busy = false;
        return remove_import_temporary(state.import_folder, setup::path_from_utf8(result.path));
    }
    // The old file goes first, because its path is lost once the result is replaced.
    const std::error_code error =
        remove_import_temporary(state.import_folder, setup::path_from_utf8(state.result.path));
    state.result = std::move(result);
    // A result with content keeps the import busy until it is taken, so no new dialog can open
    // over it.
    state.busy = has_content(state.result);
    return error;
}

// Deletes the temporary of a waiting result and clears it; holds import_mutex.
std::error_code drop_waiting_result_locked(const fs::path& folder) {
    const std::error_code error = remove_import_temporary(folder, setup::path_from_utf8(state.result.path));
    state.result = ImportResult{};
    return error;
}

// Joins the last worker, outside the lock: a running worker takes it to
// publish its result.
void join_worker() {
    std::thread previous;
    {
        std::lock_guard lock(import_mutex);
        // Moving the thread out under the lock means that only one caller gets to join it.
        previous = std::move(state.worker);
    }
    if (previous.joinable()) {
        previous.join();
    }
}

void import_worker(std::string chosen, ImportKind kind, fs::path folder) {
    // The long copy runs without the lock, so other threads can go on asking for the import's
    // state.
    ImportResult result = copy_into_import_folder(chosen, kind, folder);
    std::lock_guard lock(import_mutex);
    if (const std::error_code error = publish_locked(std::move(result))) {
        log::warning("Import cleanup: %s", error.message().c_str());
    }
}

// The kind travels inside the pointer value itself, so there is nothing to allocate or free;
// chosen reverses the cast.
void* kind_as_userdata(ImportKind kind) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(kind));
}

// The dialog's answer, on the dialog's own thread.
void chosen(void* userdata, const char* const* files, int /*filter*/) {
    const auto kind = static_cast<ImportKind>(reinterpret_cast<uintptr_t>(userdata));
    const bool rom = kind == ImportKind::rom;
    // A null list means that the dialog failed; a list whose first entry is null means that the
    // user cancelled.
    if (files == nullptr) {
        ImportResult failure;
        const std::string reason = platform::last_error();
        failure.error = std::string(rom ? "ROM selection failed: " : "Game module selection failed: ") + reason;
        if (reason == platform::no_dialog_program) {
            // A ROM named on the command line needs no dialog, and a game
            // started from it can build a missing game module.
            failure.error += ", or start with --config=vorn.rom=<file>";
        }
        failure.kind = kind;
        std::lock_guard lock(import_mutex);
        publish_locked(std::move(failure));
        return;
    }
    if (files[0] == nullptr) {
        std::lock_guard lock(import_mutex);
        // No result will follow a cancelled dialog, so the flag is cleared here.
        state.busy = false;
        return;
    }
    std::string path(files[0]);
    // An earlier worker that has finished stays joinable until joined, and assigning over a
    // joinable thread would terminate the process.
    join_worker();
    std::lock_guard lock(import_mutex);
    if (!state.available) {
        // Imports ended while the dialog was open: nothing is copied.
        state.busy = false;
        return;
    }
    // Started with the lock held, so the worker cannot publish before its thread is stored in the
    // state.
    state.worker = std::thread(import_worker, std::move(path), kind, state.import_folder);
}

}  // namespace

// Deletes a file only if it is a regular one, has a temporary's name and lies directly in the
// folder. Whatever fails these tests stays in place and is reported as success.
std::error_code remove_import_temporary(const fs::path& folder, const fs::path& file) {
    if (file.empty() || folder.empty()) {
        return {};
    }
    if (!is_temporary_name(setup::path_to_utf8(file.filename()))) {
        return {};
    }
    std::error_code error;
    // The stored folder is canonical, so the parent must be too, or a path through a symlink would
    // not compare equal.
    const fs::path parent = fs::weakly_canonical(file.parent_path(), error);
    if (error) {
        return error;
    }
    if (parent != folder) {
        return {};
    }
    // Does not follow links, so a symlink with a matching name is not a regular file and stays.
    const fs::file_status status = fs::symlink_status(file, error);
    if (error) {
        // A file that is already gone counts as deleted.
        return error == std::errc::no_such_file_or_directory ? std::error_code{} : error;
    }
    if (!fs::is_regular_file(status)) {
        return {};
    }
    fs::remove(file, error);
    return error;
}

void clean_import_temporaries(const std::string& storage) {
    const fs::path storage_path = setup::path_from_utf8(storage);
    // This call and weakly_canonical below can throw, both before the state is changed.
    fs::create_directories(storage_path);
    std::lock_guard lock(import_mutex);
    const fs::path folder = fs::weakly_canonical(storage_path);

    state.available = false;
    state.busy = false;
    // Uses the old folder, so it must run before the folder is replaced: a file outside the folder
    // given would be left behind.
    std::error_code first_failure = drop_waiting_result_locked(state.import_folder);
    state.import_folder = folder;
    state.available = true;

    std::error_code error;
    fs::directory_iterator entry(folder, error);
    if (error) {
        if (error != std::errc::no_such_file_or_directory) {
            log::warning("ROM import cleanup: %s", error.message().c_str());
        }
        return;
    }
    for (; entry != fs::directory_iterator(); entry.increment(error)) {
        if (error) {
            break;
        }
        const std::error_code removal = remove_import_temporary(folder, entry->path());
        // The walk goes on after a failed deletion; only the first failure is logged.
        if (removal && !first_failure) {
            first_failure = removal;
        }
    }
    if (error) {
        log::warning("ROM import cleanup: %s", error.message().c_str());
        return;
    }
    if (first_failure) {
        log::warning("ROM import cleanup: %s", first_failure.message().c_str());
    }
}

// Claims the import under the lock, then shows the dialog without it, because the dialog's answer
// takes the same lock. Returns false while another import is unfinished or its result waits.
bool open_import_dialog(ImportKind kind) {
    {
        std::lock_guard lock(import_mutex);
        if (!state.available || state.busy) {
            return false;
        }
        state.busy = true;
        state.dialog_kind = kind;
    }
    std::vector<platform::DialogFilter> filters;
    if (kind == ImportKind::game_module) {
        filters = {{"Game module", "so;dylib;dll"}, {"All files", "*"}};
    }
    platform::show_open_file_dialog(chosen, kind_as_userdata(kind), dialog_parent(), filters);
    return true;
}

std::optional<ImportKind> import_in_progress() {
    std::lock_guard lock(import_mutex);
    if (!state.busy) {
        return std::nullopt;
    }
    return state.dialog_kind;
}

bool import_result_waiting() {
    std::lock_guard lock(import_mutex);
    return has_content(state.result);
}

ImportResult take_import_result() {
    std::lock_guard lock(import_mutex);
    ImportResult taken = std::exchange(state.result, ImportResult{});
    // Asking while the copy still runs yields an empty result and must not release the import.
    if (has_content(taken)) {
        state.busy = false;
    }
    return taken;
}

// The order matters: with imports marked unavailable first, a late answer starts no copy and a
// worker still running deletes its own file. Only after the dialog and the worker have ended is a
// result published earlier dropped.
void finish_imports() {
    {
        std::lock_guard lock(import_mutex);
        state.available = false;
    }
    // An open dialog ends as cancelled; its thread is joined, so any copy it
    // started is stored in the state by now.
    platform::cancel_dialogs();
    join_worker();
    std::lock_guard lock(import_mutex);
    state.busy = false;
    if (const std::error_code error = drop_waiting_result_locked(state.import_folder)) {
        log::warning("ROM import cleanup: %s", error.message().c_str());
    }
}

}  // namespace vorn::desktop
