/*
 * Prints runtime failures, passes them to the host's callbacks, or ends the process. An error goes
 * to standard error and also to its callback, while a notice goes to one or the other. Failed
 * checks print their condition and leave through fatal_exit.
 */
#include "guestos/errors.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace guestos {

namespace {
std::atomic<void (*)(const char*)> show_error_callback{nullptr};
std::atomic<void (*)(const char*)> show_notice_callback{nullptr};
}

void set_error_callbacks(const ErrorCallbacks& callbacks) {
    show_error_callback.store(callbacks.show_error);
    show_notice_callback.store(callbacks.show_notice);
}

void report_runtime_error(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    // Loaded once, so the null test and the call use the same pointer even if set_error_callbacks
    // runs in between.
    if (auto* show = show_error_callback.load()) {
        show(text);
    }
}

void report_runtime_notice(const char* text) {
    if (auto* show = show_notice_callback.load()) {
        show(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

void fatal_exit(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    std::fflush(stderr);
    // Flushed by hand because quick_exit is not required to write out buffered output.
    std::fflush(stdout);
    std::quick_exit(status);
}

void check_failed(const char* condition, const char* file, int line, const char* function) {
    std::fprintf(stderr, "%s\n", condition);
    fatal_exit(file, line, function, EXIT_FAILURE);
}

}  // namespace guestos
