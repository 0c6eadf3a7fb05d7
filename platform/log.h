// The program-wide log of vorn-app: printf-style messages at four levels,
// written as whole single lines to standard output and flushed at once.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace vorn::log {

enum class Level : int32_t {
    debug = 0,
    info = 1,
    warning = 2,
    error = 3,
};

// The printf-formatted text; empty for an empty result or an encoding error.
std::string format(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// True with the level for "debug", "info", "warning" or "error" exactly.
bool parse_level(const std::string& word, Level& out);

// Messages below the current level (initially info) are not written.
void set_level(Level level);
bool enabled(Level level);

// Writes an already formatted text at the level; a level outside debug to
// error writes nothing.
void write(const std::string& message, Level level);

void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vorn::log
