#include "shell/tests/support/comma_decimal_locale.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vorn::shell::testing {
namespace {

constexpr const char* locale_name = "vorn_comma";

// German number rules (decimal comma, thousands point) over the POSIX
// character classes; the other categories stay undefined, which keeps the
// build well under a second.
constexpr std::string_view locale_source =
    "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
    "LC_NUMERIC\ncopy \"de_DE\"\nEND LC_NUMERIC\n";

// Runs localedef quietly; it exits with 1 after its warnings about the
// undefined categories, so success is judged by selecting the locale later.
void build_locale(const std::filesystem::path& source, const std::filesystem::path& output) {
    std::vector<std::string> words{"localedef", "-i", source.string(), "-f", "ANSI_X3.4-1968", output.string()};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "localedef", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot run localedef (package locales)");
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        throw std::runtime_error("localedef failed to build " + output.string());
}

}  // namespace

CommaDecimalLocale::CommaDecimalLocale() {
    build_locale(folder_.write("vorn_comma.source", locale_source), folder_.path() / locale_name);
    if (const char* old = ::getenv("LOCPATH")) old_locpath_ = old;
    ::setenv("LOCPATH", folder_.path().c_str(), 1);
    if (std::setlocale(LC_ALL, locale_name) == nullptr)
        throw std::runtime_error(std::string("cannot select the locale ") + locale_name + " built with localedef");
    if (std::localeconv()->decimal_point != std::string(","))
        throw std::runtime_error(std::string("the locale ") + locale_name + " does not use a decimal comma");
}

CommaDecimalLocale::~CommaDecimalLocale() {
    std::setlocale(LC_ALL, "C");
    if (old_locpath_)
        ::setenv("LOCPATH", old_locpath_->c_str(), 1);
    else
        ::unsetenv("LOCPATH");
}

}  // namespace vorn::shell::testing
