/*
 * Checks version parsing, the block reason texts, and the free functions that forward to one mod
 * context shared by the whole process. The storage folder and project version are process-wide
 * too. Tests that expect an initial value therefore read it before setting it, and would fail if
 * repeated in the same process.
 */
#include <gtest/gtest.h>

#include "libvrt/src/mod_services.h"

namespace {

// Accepted text is exactly three decimal parts of at most 65535, leading zeros allowed, followed
// by nothing or by a suffix starting with "-" or "+". The suffix keeps its sign, so "1.2.3-"
// yields "-".
TEST(VersionTest, FromStringFollowsTheStrictGrammar) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t major, minor, patch;
        const char* suffix;
    };
    const Case cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"0.2.0-beta+5", true, 0, 2, 0, "-beta+5"},
        {"10.20.30+build", true, 10, 20, 30, "+build"},
        {"007.0.65535", true, 7, 0, 65535, ""},
        {"1.2.3-", true, 1, 2, 3, "-"},
        {"0.0.1-beta", true, 0, 0, 1, "-beta"},
        {"10.0.0+build5", true, 10, 0, 0, "+build5"},
        {"1.0.0-rc1", true, 1, 0, 0, "-rc1"},
        {"1.2.70000", false},
        {"1.2.3 ", false},
        {"-1.2.3", false},
        {"1.2.3.4", false},
        {"1.2", false},
        {"1.", false},
        {"1..3", false},
        {"1.2.x", false},
        {"1.2.65536", false},
        {"65536.0.0", false},
        {"1.2.3beta", false},
        {"+1.2.3", false},
        {" 1.2.3", false},
        {"1 .2.3", false},
        {"1.-2.3", false},
        {"", false},
        {".1.2", false},
    };
    for (const Case& c : cases) {
        // Prefilled so that a partial write shows: "1.2.x" must leave 9.9.9+old untouched, and
        // "1.2.3" must also clear the old suffix.
        vrt::Version out{9, 9, 9, "+old"};
        EXPECT_EQ(vrt::Version::from_string(c.text, out), c.ok) << c.text;
        // Rejected rows have a null suffix, which must not be turned into a string, so their
        // expected value is the prefilled one.
        const vrt::Version expected = c.ok ? vrt::Version{c.major, c.minor, c.patch, c.suffix}
                                           : vrt::Version{9, 9, 9, "+old"};
        EXPECT_EQ(out, expected) << c.text;
    }
}

TEST(ModServicesTest, BlockReasonTexts) {
    EXPECT_EQ(vrt::get_block_reason_text(0), "Reason is unknown");
    EXPECT_EQ(vrt::get_block_reason_text(1), "This mod has already been integrated into the game");
    EXPECT_EQ(vrt::get_block_reason_text(2), "This version of the mod is known to cause issues. Please update it");
    EXPECT_EQ(vrt::get_block_reason_text(3), "This mod is known to cause issues. Please uninstall it");
    // A number without a text of its own gets the same answer as 0.
    EXPECT_EQ(vrt::get_block_reason_text(7), "Reason is unknown");
}

TEST(ModServicesTest, FoldersFollowTheStorageFolder) {
    // Until a storage folder is set, the mods folder is a relative path.
    EXPECT_EQ(vrt::get_mods_folder(), std::filesystem::path("mods"));
    vrt::set_storage_folder("/data/store");
    EXPECT_EQ(vrt::get_mods_folder(), std::filesystem::path("/data/store/mods"));
    EXPECT_EQ(vrt::get_storage_folder(), std::filesystem::path("/data/store"));
}

TEST(ModServicesTest, ProjectVersionIsZeroUntilSet) {
    EXPECT_EQ(vrt::get_project_version(), (vrt::Version{0, 0, 0, ""}));
    vrt::set_project_version({1, 4, 2, "-rc1"});
    EXPECT_EQ(vrt::get_project_version(), (vrt::Version{1, 4, 2, "-rc1"}));
}

TEST(ModServicesTest, WrappersReachTheOneModContext) {
    // Enabling an id that was never opened is ignored and not remembered.
    vrt::enable_mod("never-opened", true);
    EXPECT_FALSE(vrt::is_mod_enabled("never-opened"));
    vrt::block_mod("m3", 2, {1, 2, 3, "-x"});
    EXPECT_EQ(vrt::get_mod_block_reason("m3"), 2u);
    EXPECT_EQ(vrt::get_mod_block_version("m3"), (vrt::Version{1, 2, 3, "-x"}));
    // The rule's suffix "-x" plays no part, so plain 1.2.3 meets the limit.
    EXPECT_TRUE(vrt::is_mod_blocked("m3", {1, 2, 3, ""}));
    EXPECT_FALSE(vrt::is_mod_blocked("m3", {1, 2, 4, ""}));
    vrt::set_latest_game_mode("hard");
    EXPECT_EQ(vrt::get_latest_game_mode(), "hard");
    // Ids 0 and 1 belong to the built-in kinds, so the first registered one gets 2.
    EXPECT_EQ(vrt::register_mod_content_kind({"marker.bin"}).value, 2u);
    EXPECT_TRUE(vrt::register_mod_container_kind("zip", {}, false));
    // The id "m1" is not opened, so the getters return empty results.
    EXPECT_FALSE(vrt::get_mod_config("m1").has_value());
    EXPECT_TRUE(vrt::get_mod_thumbnail("m1").empty());
    EXPECT_TRUE(vrt::get_mod_infos("").empty());
}

}  // namespace
