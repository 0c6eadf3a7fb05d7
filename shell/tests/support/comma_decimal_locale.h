// Switches the process to a locale whose decimal separator is a comma (the
// number rules of de_DE), built with localedef into a test's own folder
// (LOCPATH), so no system locale has to be generated. The "C" locale and the
// old LOCPATH come back at the end.
#pragma once

#include <optional>
#include <string>

#include "shell/tests/support/scratch_folder.h"

namespace vorn::shell::testing {

class CommaDecimalLocale {
public:
    // Throws std::runtime_error when the locale cannot be built or selected.
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

private:
    ScratchFolder folder_;
    std::optional<std::string> old_locpath_;
};

}  // namespace vorn::shell::testing
