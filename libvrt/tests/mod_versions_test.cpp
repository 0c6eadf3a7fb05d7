/*
 * Checks how versions are printed and ordered, both of which treat the unsigned parts as signed
 * 32-bit numbers.
 */
#include <gtest/gtest.h>

#include "libvrt/src/mods/versions.h"

namespace {

using vrt::Version;
using vrt::mods::compare_versions;
using vrt::mods::no_version;
using vrt::mods::version_to_string;

TEST(ModVersionsTest, PrintsPartsSignedAndTheSuffixAsStored) {
    EXPECT_EQ(version_to_string({1, 2, 3, "-beta"}), "1.2.3-beta");
    EXPECT_EQ(version_to_string({0, 2, 0, ""}), "0.2.0");
    EXPECT_EQ(version_to_string({0, 2, 0, "+build5"}), "0.2.0+build5");
    EXPECT_EQ(version_to_string(no_version()), "-1.-1.-1");
    // 4000000000 does not fit a signed 32-bit number and wraps: 4000000000 - 4294967296 =
    // -294967296.
    EXPECT_EQ(version_to_string({65535, 0, 4000000000u, ""}), "65535.0.-294967296");
}

// UINT32_MAX counts as -1, which places no_version() below 0.0.0.
TEST(ModVersionsTest, ComparesPartsAsSignedNumbersIgnoringTheSuffix) {
    struct Case {
        Version a;
        Version b;
        int sign;
    };
    const Case cases[] = {
        {{1, 2, 3, ""}, {1, 2, 3, "-rc1"}, 0},
        {{1, 2, 0, ""}, {1, 10, 0, ""}, -1},
        {{2, 0, 0, ""}, {1, 10, 99, ""}, 1},
        {{1, 2, 4, ""}, {1, 2, 3, ""}, 1},
        {no_version(), {0, 0, 0, ""}, -1},
        {{0, 0, 0, ""}, {0, 0, UINT32_MAX, ""}, 1},
        {no_version(), no_version(), 0},
    };
    for (const Case& c : cases) {
        const int result = compare_versions(c.a, c.b);
        // Only the sign of the result is part of the contract, so it is reduced to -1, 0 or 1
        // before comparing.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << version_to_string(c.a) << " vs " << version_to_string(c.b);
    }
}

}  // namespace
