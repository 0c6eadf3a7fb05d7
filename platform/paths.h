// The program's own folder and the per-user preferences folder.
#pragma once

#include <string>

#include "platform/error.h"

namespace vorn::platform {

// The folder of the running program with a trailing separator, looked up once;
// empty when the platform cannot tell.
const std::string& base_path();

// The per-user folder for the application, created when missing, with a
// trailing separator: the XDG data home ($XDG_DATA_HOME, else
// $HOME/.local/share; empty values count as unset), the organisation folder
// when one is named, then the application folder. Empty with the error text
// set when there is none or it cannot be created.
std::string pref_path(const std::string& organisation, const std::string& application);

}  // namespace vorn::platform
