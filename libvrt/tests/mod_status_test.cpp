/*
 * Pins the texts for three separate sets of error numbers: opening a mod, loading it, and loading
 * its code. The same number can mean different things in each.
 */
#include <gtest/gtest.h>

#include "libvrt/src/mods/mod_status.h"

namespace {

using namespace vrt::mods;

TEST(ModStatusTest, TextsThatAreEasyToGetWrong) {
    EXPECT_EQ(mod_open_error_text(0), "Good");
    EXPECT_EQ(mod_load_error_text(0), "Good");
    EXPECT_EQ(code_mod_load_error_text(0), "Good");
    EXPECT_EQ(mod_open_error_text(20),
              "Duplicate enum strings found in mod.json (enum strings are case insensitive)");
    EXPECT_EQ(mod_open_error_text(17), "Mod is for a different game");
    EXPECT_EQ(mod_load_error_text(7), "Invalid ROM patch");
    EXPECT_EQ(code_mod_load_error_text(22), "Mod DLL does not specify an API version");
    EXPECT_EQ(code_mod_load_error_text(23), "Mod DLL has an unsupported API version");
}

// 21, 8 and 24 each follow directly on a number that has a text in its set. Negative values are
// printed with their sign, and only the opening text has a colon.
TEST(ModStatusTest, FallbacksNameTheValue) {
    EXPECT_EQ(mod_open_error_text(21), "Unknown mod opening error: 21");
    EXPECT_EQ(mod_open_error_text(-5), "Unknown mod opening error: -5");
    EXPECT_EQ(mod_load_error_text(8), "Unknown mod loading error 8");
    EXPECT_EQ(mod_load_error_text(-1), "Unknown mod loading error -1");
    EXPECT_EQ(code_mod_load_error_text(24), "Unknown code mod loading error 24");
}

}  // namespace
