#include "shell/tests/support/comma_decimal_locale.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <clocale>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace vorn::shell::testing {
namespace {

constexpr const char* locale_name = "de_DE.UTF-8";

// Runs localedef; it may exit with 1 after mere warnings, so success is
// judged by whether the locale can be selected afterwards.
void build_locale(const std::filesystem::path& output) {
    std::vector<std::string> words{"localedef", "-i", "de_DE", "-f", "UTF-8", output.string()};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, "localedef", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot run localedef (package locales)");
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        throw std::runtime_error("localedef failed to build " + output.string());
}

}  // namespace

CommaDecimalLocale::CommaDecimalLocale() {
    build_locale(folder_.path() / locale_name);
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
