// Version texts and comparison for the mod system. The parts of vrt::Version
// are stored unsigned but mean signed 32-bit numbers here: "no version" is
// every bit set in each part, printed "-1.-1.-1" and sorting below 0.0.0.
#pragma once

#include <string>

#include "libvrt/src/value_types.h"

namespace vrt::mods {

// -1.-1.-1 with an empty suffix: a manifest's version before it is read, and
// "every version" as the bound of a block rule.
Version no_version();

// major "." minor "." patch, each as a signed decimal, then the suffix as
// stored: 1.2.3-beta, -1.-1.-1.
std::string version_to_string(const Version& version);

// Negative, zero or positive as a is older than, equal to or newer than b,
// comparing major, minor and patch as signed 32-bit numbers; the suffix
// takes no part.
int compare_versions(const Version& a, const Version& b);

}  // namespace vrt::mods
