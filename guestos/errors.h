// The runtime's two error paths: a report the user sees, and the fatal exit.
#pragma once

namespace guestos {

struct ErrorCallbacks {
    void (*show_error)(const char* text) = nullptr;
    // Reports the game survives (a failed save write). Null: standard error only.
    void (*show_notice)(const char* text) = nullptr;
};

void set_error_callbacks(const ErrorCallbacks& callbacks);

// Writes "text\n" to standard error, then shows it through the host when a
// callback is set. Safe from any thread; always returns.
void report_runtime_error(const char* text);

// For a failure the game survives: it goes to the notice callback, never to
// show_error, so the host does not end the game for it; the host logs it as
// its own. Without a notice callback the text goes to standard error.
void report_runtime_notice(const char* text);

// Writes the exit line to standard error and ends the process with
// quick_exit(status), without running static destructors.
[[noreturn]] void fatal_exit(const char* file, int line, const char* function, int status);

// Prints the failed condition to standard error and ends the process through
// fatal_exit. Used by the checks below, which stay on in every build type.
[[noreturn]] void check_failed(const char* condition, const char* file, int line, const char* function);

}  // namespace guestos

// An invariant whose failure leaves the runtime unable to go on.
#define VORN_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            ::guestos::check_failed(#condition, __FILE__, __LINE__, __func__);         \
        }                                                                              \
    } while (0)

#define VORN_FATAL(message) ::guestos::check_failed(message, __FILE__, __LINE__, __func__)
