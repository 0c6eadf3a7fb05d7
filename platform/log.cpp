/*
 * Turns printf-style calls into lines on standard output. The four level functions, generated by
 * one macro, gather their arguments and hand them through format to write. That function drops
 * what lies below an atomic threshold and prints the rest under a mutex.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace vorn::log {

namespace {

struct LevelWord {
    const char* word;
    Level level;
};
constexpr LevelWord level_words[] = {
    {"debug", Level::debug},
    {"info", Level::info},
    {"warning", Level::warning},
    {"error", Level::error},
};
// Indexed by the numeric value of Level, so the order must follow the enum: Level::warning is 2
// and picks "WARNING".
constexpr const char* level_tags[] = {"DEBUG", "INFO", "WARNING", "ERROR"};

// Atomic, so a thread may change the level while others test it without taking log_mutex.
std::atomic<int32_t> current_level{static_cast<int32_t>(Level::info)};
std::mutex log_mutex;

void write_formatted(Level level, const char* text, va_list args) __attribute__((format(printf, 2, 0)));
void write_formatted(Level level, const char* text, va_list args) {
    // Formatting happens outside the lock.
    write(format(text, args), level);
}

}  // namespace

std::string format(const char* text, va_list args) {
    va_list measure;
    // The measuring pass uses up the list it is given, so it gets a copy and args stays fresh for
    // the second pass.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, text, measure);
    va_end(measure);
    if (length <= 0) {
        return {};
    }
    // One byte more for the terminating null: "abc" measures 3, needs 4 and is returned as 3.
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(buffer.data(), buffer.size(), text, args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

// On an unknown word out keeps its old value.
bool parse_level(const std::string& word, Level& out) {
    for (const LevelWord& entry : level_words) {
        if (word == entry.word) {
            out = entry.level;
            return true;
        }
    }
    return false;
}

void set_level(Level level) { current_level.store(static_cast<int32_t>(level)); }

bool enabled(Level level) { return static_cast<int32_t>(level) >= current_level.load(); }

void write(const std::string& message, Level level) {
    const auto index = static_cast<int32_t>(level);
    // The range test protects the level_tags lookup below.
    if (index < 0 || index > 3 || !enabled(level)) {
        return;
    }
    // Held through the flush, so lines from several threads cannot mix.
    std::lock_guard lock(log_mutex);
    std::fprintf(stdout, "%s:VORN: %s\n", level_tags[index], message.c_str());
    std::fflush(stdout);
}

// The argument names both the function and its Level enumerator, so it must exist as both.
#define VORN_LOG_WRITER(name)                    \
    void name(const char* text, ...) {           \
        va_list args;                            \
        va_start(args, text);                    \
        write_formatted(Level::name, text, args); \
        va_end(args);                            \
    }

VORN_LOG_WRITER(debug)
VORN_LOG_WRITER(info)
VORN_LOG_WRITER(warning)
VORN_LOG_WRITER(error)

#undef VORN_LOG_WRITER

}  // namespace vorn::log
