// Importing a ROM dump or a game module that the user picks in the open-file
// dialog. The chosen file is never used in place: a worker thread copies it
// into the storage folder under a temporary name, checking its size on the
// way, and leaves one result that the shell polls once per frame. Stale
// temporaries are removed at start-up and at shut-down.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace vorn::desktop {

// Which dialog was opened decides what the file is taken for.
enum class ImportKind : uint32_t {
    rom = 0,
    game_module = 1,
};

// One finished import: exactly one of `path` (the checked temporary copy)
// and `error` is non-empty; both are empty when nothing finished.
struct ImportResult {
    std::string path;
    std::string error;
    ImportKind kind = ImportKind::rom;
};

// Guards the import state; taken before the log's own lock.
extern std::mutex import_mutex;
// Numbers the temporaries of one process, so that two never share a name.
extern std::atomic<uint32_t> import_sequence;

// Creates the storage folder (UTF-8), makes imports possible and removes the
// import temporaries an earlier run left there. Throws
// std::filesystem::filesystem_error when the folder cannot be created or made
// canonical; removal failures are only logged ("ROM import cleanup: %s").
void clean_import_temporaries(const std::string& storage);

// Opens the open-file dialog for the kind when imports are possible and none
// is under way; false (nothing opened) otherwise.
bool open_import_dialog(ImportKind kind);

// The kind of the dialog, copy or waiting result under way; none when idle.
std::optional<ImportKind> import_in_progress();

// True when a finished import waits to be taken.
bool import_result_waiting();

// Moves the finished import out (an empty result when none waits); the caller
// then owns the temporary file and deletes it.
ImportResult take_import_result();

// At shut-down: ends an open dialog, waits for a running copy, deletes the
// temporary of a result nobody took and makes imports unavailable. A dialog
// answer that comes later starts no copy.
void finish_imports();

// Deletes `file` when it is an import temporary ("vorn-import-*.tmp" of 17
// characters or more, or ".vorn-rom.tmp") directly inside `folder` and a
// regular file (not a link); success for anything it leaves alone and for a
// file that is already gone.
std::error_code remove_import_temporary(const std::filesystem::path& folder, const std::filesystem::path& file);

}  // namespace vorn::desktop
