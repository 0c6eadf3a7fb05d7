/*
 * Runs a dialog on its own thread: pick the program, build its arguments, run it with its output
 * going to a temporary file, then turn exit code and file content into a callback. The runs sit in
 * one list under runs_mutex, and a finished thread stays there until the next dialog opens or
 * cancel_dialogs joins it. Cancelling raises a flag that the command runner watches through a
 * pointer; the join then waits for the callback too.
 */
#include "platform/file_dialog.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/error.h"
#include "setup/command.h"
#include "setup/process_environment.h"

namespace vorn::platform {

namespace {

namespace fs = std::filesystem;

constexpr int exit_chosen = 0;
constexpr int exit_cancelled = 1;

struct DialogRequest {
    DialogCallback callback;
    void* userdata;
    uint64_t parent;  // native window id, 0 for none
    std::vector<DialogFilter> filters;
};

// The thread keeps a pointer to its run, so the run lives on the heap and is freed only after the
// join.
struct DialogRun {
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
};

std::mutex runs_mutex;
std::list<std::unique_ptr<DialogRun>> runs;

// The extensions of a filter as glob patterns: "so;dll" gives "*.so *.dll".
std::string glob_list(const std::string& pattern) {
    if (pattern == "*") {
        return "*";
    }
    std::string globs;
    size_t start = 0;
    // Empty pieces add nothing: "so;;dll" still gives "*.so *.dll". After the last piece start
    // becomes size + 1, which ends the loop.
    while (start <= pattern.size()) {
        size_t end = pattern.find(';', start);
        if (end == std::string::npos) end = pattern.size();
        if (end > start) {
            globs += (globs.empty() ? "*." : " *.") + pattern.substr(start, end - start);
        }
        start = end + 1;
    }
    return globs;
}

std::vector<std::string> zenity_arguments(const DialogRequest& request) {
    std::vector<std::string> args{"--file-selection"};
    if (request.parent != 0) {
        args.push_back("--modal");
        args.push_back("--attach=" + std::to_string(request.parent));
    }
    for (const DialogFilter& filter : request.filters) {
        args.push_back("--file-filter=" + filter.name + " | " + glob_list(filter.pattern));
    }
    return args;
}

std::vector<std::string> kdialog_arguments(const DialogRequest& request) {
    std::vector<std::string> args;
    if (request.parent != 0) {
        args.push_back("--attach");
        args.push_back(std::to_string(request.parent));
    }
    args.push_back("--getopenfilename");
    if (!request.filters.empty()) {
        // kdialog takes the filters after a start folder: one "globs|name"
        // line per filter.
        const char* home = std::getenv("HOME");
        args.push_back(home != nullptr && home[0] != '\0' ? home : ".");
        // Libraries with "so;dll" and All with "*" give the lines "*.so *.dll|Libraries" and
        // "*|All".
        std::string lines;
        for (const DialogFilter& filter : request.filters) {
            lines += (lines.empty() ? "" : "\n") + glob_list(filter.pattern) + "|" + filter.name;
        }
        args.push_back(lines);
    }
    return args;
}

fs::path find_program(const char* name) {
    const char* path = std::getenv("PATH");
    return setup::search_path(name, path != nullptr ? path : "");
}

// A fresh empty file for the program's answer.
fs::path answer_file() {
    // mkstemp creates the file and replaces the X letters in place, so the string then holds the
    // real name.
    std::string pattern = (fs::temp_directory_path() / "vorn-dialog-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return {};
    }
    ::close(fd);
    return pattern;
}

std::string read_and_remove(const fs::path& file) {
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ignored;
    fs::remove(file, ignored);
    return text;
}

void report_failure(const DialogRequest& request, const std::string& reason) {
    // The error text is per thread, so it is set here, on the thread that runs the callback.
    set_error(reason);
    request.callback(request.userdata, nullptr, -1);
}

void report_cancel(const DialogRequest& request) {
    // A list whose first entry is null means cancelled; a null list would mean failure.
    const char* const none[] = {nullptr};
    request.callback(request.userdata, none, -1);
}

void run_dialog(const DialogRequest& request, const std::atomic<bool>& cancel) {
    fs::path program = find_program("zenity");
    std::vector<std::string> args;
    if (!program.empty()) {
        args = zenity_arguments(request);
    } else if (!(program = find_program("kdialog")).empty()) {
        args = kdialog_arguments(request);
    } else {
        report_failure(request, no_dialog_program);
        return;
    }
    const std::string name = program.filename().string();
    const fs::path answer = answer_file();
    if (answer.empty()) {
        report_failure(request, "Cannot make a file for the answer of " + name);
        return;
    }
    int exit_code = 0;
    try {
        exit_code = setup::run_command(
            setup::Command{.program = program, .args = args, .cancel = &cancel, .output = answer});
    } catch (const std::exception& error) {
        read_and_remove(answer);
        report_failure(request, error.what());
        return;
    }
    // Read before the exit code is judged, so that the file is gone on the cancel and failure
    // paths too.
    std::string path = read_and_remove(answer);
    // A raised cancel flag wins over the exit code, even when a file was chosen just before.
    if (cancel.load() || exit_code == exit_cancelled) {
        report_cancel(request);
        return;
    }
    if (exit_code != exit_chosen) {
        report_failure(request, name + " failed with exit code " + std::to_string(exit_code));
        return;
    }
    // Only the line end that the program adds is cut; a file name may itself end in one.
    if (!path.empty() && path.back() == '\n') {
        path.pop_back();
    }
    if (path.empty()) {
        report_failure(request, name + " named no file");
        return;
    }
    // The path belongs to this call, so the callback must copy it to keep it.
    const char* const chosen[] = {path.c_str(), nullptr};
    request.callback(request.userdata, chosen, -1);
}

// Joins the threads of dialogs that have answered; runs_mutex is held.
void join_finished_runs() {
    for (auto run = runs.begin(); run != runs.end();) {
        if ((*run)->done.load()) {
            (*run)->thread.join();
            run = runs.erase(run);
        } else {
            ++run;
        }
    }
}

}  // namespace

void show_open_file_dialog(DialogCallback callback, void* userdata, Window* parent,
                           const std::vector<DialogFilter>& filters) {
    // The window is asked for its id on the caller's thread; the dialog thread gets just the
    // number.
    DialogRequest request{callback, userdata, parent != nullptr ? parent->native_id() : 0, filters};
    std::lock_guard lock(runs_mutex);
    join_finished_runs();
    auto run = std::make_unique<DialogRun>();
    DialogRun* started = run.get();
    run->thread = std::thread([started, request = std::move(request)] {
        run_dialog(request, started->cancel);
        // Set after the callback has returned, so a callback that opens another dialog never finds
        // its own run finished and joins itself.
        started->done.store(true);
    });
    runs.push_back(std::move(run));
}

void cancel_dialogs() {
    std::list<std::unique_ptr<DialogRun>> ending;
    {
        std::lock_guard lock(runs_mutex);
        // The runs are taken out so that the joins happen without the lock; a callback opening a
        // dialog meanwhile would otherwise block on it forever.
        ending.swap(runs);
    }
    // All flags are raised before the first join, so the dialogs end side by side.
    for (const auto& run : ending) {
        run->cancel.store(true);
    }
    for (const auto& run : ending) {
        run->thread.join();
    }
}

}  // namespace vorn::platform
