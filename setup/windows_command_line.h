#pragma once

// Rules of the Windows process interface kept as pure functions: the runner
// that uses them on Windows builds the command line and the environment block
// from them, and they are tested on every host.

#include <string>
#include <utility>
#include <vector>

#include "setup/command.h"

namespace vorn::setup {

// One argument quoted by the Windows command-line rules.
std::string quote_argument(const std::string& argument);

// The program (already resolved) and every argument, each quoted, joined by blanks.
std::string command_line(const Command& command);

// UTF-16 text of UTF-8 bytes; invalid bytes become U+FFFD.
std::u16string utf8_to_wide(const std::string& text);

// The environment block handed to a new Windows process: the inherited
// entries (each without its NUL) minus those whose name equals an override's
// ignoring ASCII case, then every override as name=value, each entry ended by
// a NUL and the block by one more.
std::u16string windows_environment_block(const std::vector<std::u16string>& inherited,
                                         const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace vorn::setup
