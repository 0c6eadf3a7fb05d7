/*
 * Formats and orders mod versions; both paths pass each part through the same signed conversion,
 * so the printed and compared values agree.
 */
#include "libvrt/src/mods/versions.h"

#include <cstdint>

namespace vrt::mods {

namespace {
int32_t signed_part(uint32_t part) { return static_cast<int32_t>(part); }
}  // namespace

Version no_version() { return Version{UINT32_MAX, UINT32_MAX, UINT32_MAX, ""}; }

std::string version_to_string(const Version& version) {
    return std::to_string(signed_part(version.major)) + "." + std::to_string(signed_part(version.minor)) + "." +
           std::to_string(signed_part(version.patch)) + version.suffix;
}

int compare_versions(const Version& a, const Version& b) {
    // Most significant part first; the first difference decides, so 1.9.5 against 1.10.0 returns
    // -1 at minor (9 < 10) without looking at patch.
    const uint32_t Version::*const parts[] = {&Version::major, &Version::minor, &Version::patch};
    for (const auto part : parts) {
        const int32_t left = signed_part(a.*part);
        const int32_t right = signed_part(b.*part);
        if (left != right) {
            return left < right ? -1 : 1;
        }
    }
    return 0;
}

}  // namespace vrt::mods
