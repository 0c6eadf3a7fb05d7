// The open-file dialog, asynchronous: the dialog runs as an outside program
// (zenity, else kdialog) on a thread of its own, and its answer reaches the
// callback on that thread.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/window.h"

namespace vorn::platform {

// One entry of the dialog's file-type list: a name and the extensions it
// shows, separated by ';' ("so;dylib;dll"), or "*" for every file.
struct DialogFilter {
    std::string name;
    std::string pattern;
};

// The answer: `files` is null when the dialog failed (last_error() tells why,
// on the callback's thread); its first entry is null when the user cancelled;
// otherwise it holds the chosen path, then null. `filter` is always -1 (the
// dialog programs do not say which filter was in use).
using DialogCallback = void (*)(void* userdata, const char* const* files, int filter);

// The failure when neither dialog program is on PATH.
inline constexpr const char* no_dialog_program =
    "File dialogs are unavailable: neither zenity nor kdialog was found. Install zenity or kdialog";

// Opens a dialog for choosing one existing file, above `parent` when given,
// and returns at once. With neither dialog program on PATH the callback gets
// the failure no_dialog_program.
void show_open_file_dialog(DialogCallback callback, void* userdata, Window* parent,
                           const std::vector<DialogFilter>& filters);

// Ends every running dialog (its callback sees a cancel) and waits until
// every dialog thread has finished. Not to be called from a dialog callback.
void cancel_dialogs();

}  // namespace vorn::platform
