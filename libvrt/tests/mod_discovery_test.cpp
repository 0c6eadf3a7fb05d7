/*
 * Builds zip archives and mod folders on disk, scans them through a ModContext and checks which
 * mods open, which entries come back as failures and what is kept in memory about each mod.
 * Embedded mods and container kinds are registered before the scan that should use them, because
 * the scan works from what is registered by then. The order of a directory listing is unspecified,
 * so results are compared as maps, sorted lines or counts and not as sequences. Several tests push
 * against a limit (open descriptors, manifest size, thumbnail size and total, shown text) and
 * check that the scan still opens the mods it should.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <map>

#include "libvrt/src/mods/mods_list_file.h"
#include "libvrt/tests/support/mod_test_context.h"

namespace {

namespace fs = std::filesystem;
using namespace vrt::mods;
using namespace vorn::testing::mod_kit;
using nlohmann::json;

// The failures of a scan by file name (the id for embedded mods).
std::map<std::string, std::pair<ModOpenStatus, std::string>> by_name(const std::vector<ModOpenFailure>& failures) {
    std::map<std::string, std::pair<ModOpenStatus, std::string>> result;
    for (const ModOpenFailure& failure : failures) {
        // Assignment keeps the last failure for a name. When a folder and an embedded mod of the
        // same name both fail, the later one in the vector is what the test sees.
        result[failure.path.filename().string()] = {failure.status, failure.detail};
    }
    return result;
}

class ModDiscoveryTest : public vorn::testing::ModContextTest {};

TEST_F(ModDiscoveryTest, OpensEveryKindOfEntryAndReportsEachFailure) {
    add_zip_mod("good", json::object(),
                {{"mod_syms.bin", "symbols"}, {"thumb.dds", "DDS"}, {"thumb.png", "PNG"}});
    add_folder_mod("second", json::object(), {{"patch.bps", "BPS1"}, {"thumb.png", "PNG"}}, "example.second");
    // Holds a valid manifest and still must not open, because the extension is compared with its
    // case: "x.VMOD" is not ".vmod". It appears among the skipped entries below, not among the
    // failures.
    write_zip(mods_folder / "x.VMOD", {{"mod.json", mod_json("upper", "game")}});
    write_text(mods_folder / "noext", "plain file");
    write_text(mods_folder / "notes.vmod", "not a zip");
    write_zip(mods_folder / "empty.vmod", {{"readme.txt", "no manifest"}});
    write_mod_folder(mods_folder / "no_manifest", {{"readme.txt", ""}});
    write_mod_folder(mods_folder / "bad_schema", {{"mod.json", "{\"game_id\": 1}"}});

    ::testing::internal::CaptureStdout();
    const auto failures = by_name(context->discover_mods(mods_folder));
    std::string out = ::testing::internal::GetCapturedStdout();

    using Failure = std::pair<ModOpenStatus, std::string>;
    // Status and detail are compared together. The detail is empty except for the schema error,
    // where it names the offending key: game_id is the number 1 there, not a string. Skipped
    // entries such as "noext" must not show up in this map.
    EXPECT_EQ(failures, (std::map<std::string, Failure>{{"notes.vmod", {4, ""}},
                                                        {"empty.vmod", {5, ""}},
                                                        {"no_manifest", {5, ""}},
                                                        {"bad_schema", {8, "game_id"}}}));
    std::vector<std::string> lines;
    // Splits the output into lines without their newline. It relies on the output ending in a
    // newline: start then lands on out.size() after the last line and the loop ends.
    for (size_t start = 0; start < out.size();) {
        const size_t end = out.find('\n', start);
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    // Sorted because entries are opened in directory order, which differs between file systems.
    std::sort(lines.begin(), lines.end());
    // The printed name drops the last extension, for folders too: the folder "example.second" is
    // announced as "example".
    EXPECT_EQ(lines, (std::vector<std::string>{"Opening mod bad_schema", "Opening mod empty", "Opening mod example",
                                               "Opening mod good", "Opening mod no_manifest", "Opening mod notes",
                                               "Skipping non-mod noext", "Skipping non-mod x.VMOD"}));

    ASSERT_EQ(context->opened_mod_count(), 2u);
    const OpenedMod& good = context->opened_mods[index_of("good")];
    // The archive holds both pictures, so this pins the preference: "thumb.dds" wins over
    // "thumb.png". The mod below has just the PNG and falls back to it.
    EXPECT_EQ(good.thumbnail, std::vector<char>({'D', 'D', 'S'}));
    EXPECT_EQ(good.content_types, std::vector<ModContentKindId>{{0}});
    EXPECT_FALSE(good.runtime_toggleable);
    EXPECT_EQ(good.config.id, "good");
    EXPECT_EQ(good.config.mod_version, "1.0.0");
    const OpenedMod& second = context->opened_mods[index_of("second")];
    EXPECT_EQ(second.manifest.path, mods_folder / "example.second");
    EXPECT_EQ(second.thumbnail, std::vector<char>({'P', 'N', 'G'}));
    EXPECT_EQ(second.content_types, std::vector<ModContentKindId>{{1}});
    // The lookup takes the name on disk in full. A folder called "example.second" keeps its suffix
    // and an archive needs its ".vmod", so the bare "good" finds nothing and gives an empty id.
    EXPECT_EQ(context->mod_id_for_filename(L"example.second"), "second");
    EXPECT_EQ(context->mod_id_for_filename(L"good.vmod"), "good");
    EXPECT_EQ(context->mod_id_for_filename(L"good"), "");
}

TEST_F(ModDiscoveryTest, DuplicatesAndModsOfOtherGames) {
    add_folder_mod("dup", json::object(), {}, "dup_a");
    add_folder_mod("dup", json::object(), {}, "dup_b");
    const auto failures = context->discover_mods(mods_folder);
    ASSERT_EQ(failures.size(), 1u);
    // The detail is the repeated mod id, not a path. Which of dup_a and dup_b is refused depends
    // on directory order, so the test does not look at failures[0].path.
    EXPECT_EQ(failures[0].status, 16);
    EXPECT_EQ(failures[0].detail, "dup");
    EXPECT_EQ(context->opened_mod_count(), 1u);

    // A mod of an unregistered game still counts as seen.
    write_mod_folder(storage / "elsewhere" / "foreign", {{"mod.json", mod_json("later", "other")}});
    // Shares the id "later" with the mod above, but belongs to the registered game. Alone it would
    // open; it is opened second to show that the first attempt, though refused with 17, has
    // already claimed the id, so this one gets 16.
    write_mod_folder(storage / "elsewhere" / "native", {{"mod.json", mod_json("later", "game")}});
    std::string detail;
    EXPECT_EQ(context->open_mod_path(storage / "elsewhere" / "foreign", detail, {}, true), 17);
    EXPECT_EQ(detail, "other");
    EXPECT_EQ(context->open_mod_path(storage / "elsewhere" / "native", detail, {}, true), 16);
    EXPECT_EQ(detail, "later");
    EXPECT_EQ(context->open_mod_path(storage / "elsewhere" / "missing", detail, {}, true), 1);
    // None of the three direct opens added a mod: the count is still the single "dup" from the
    // scan.
    EXPECT_EQ(context->opened_mod_count(), 1u);
}

// Covers the ways a folder entry and an embedded mod with the same id can meet. An opened folder
// mod hides the embedded one without a failure, one refused for its game still claims the id, and
// one whose manifest cannot be parsed claims nothing, so the embedded mod opens in its place.
TEST_F(ModDiscoveryTest, EmbeddedModsFillInForModsTheFolderDidNotOpen) {
    add_folder_mod("shadowed");
    write_mod_folder(mods_folder / "foreign", {{"mod.json", mod_json("foreign", "other")}});
    write_mod_folder(mods_folder / "broken", {{"mod.json", "{ not json"}});
    const std::vector<uint8_t> shadowed = zip_bytes({{"mod.json", mod_json("shadowed", "game")}});
    const std::vector<uint8_t> foreign = zip_bytes({{"mod.json", mod_json("foreign", "game")}});
    const std::vector<uint8_t> broken = zip_bytes({{"mod.json", mod_json("broken", "game")}});
    // Ten bytes cannot be a zip: even an empty archive needs a 22-byte end record. Registered as
    // "tiny" it must fail with 4, the status a non-zip file gets.
    const std::vector<uint8_t> tiny(10, 0);
    context->add_embedded_mod("shadowed", shadowed);
    context->add_embedded_mod("foreign", foreign);
    context->add_embedded_mod("broken", broken);
    context->add_embedded_mod("broken", tiny);  // the first registration wins
    context->add_embedded_mod("tiny", tiny);

    const auto failures = by_name(context->discover_mods(mods_folder));
    using Failure = std::pair<ModOpenStatus, std::string>;
    EXPECT_EQ(failures, (std::map<std::string, Failure>{{"foreign", {16, "foreign"}},  // the embedded one
                                                        {"broken", {6, ""}},
                                                        {"tiny", {4, ""}}}));
    // "shadowed" from its folder and "broken" from memory. The failure listed for "broken" is that
    // of the folder, so one name can stand for both a failure and an opened mod.
    EXPECT_EQ(context->opened_mod_count(), 2u);
    EXPECT_EQ(context->get_mod_path_by_id("shadowed"), mods_folder / "shadowed");
    // A mod opened from memory has no file behind it, so its path is empty, while "shadowed" above
    // reports its folder.
    EXPECT_EQ(context->get_mod_path_by_id("broken"), fs::path());
}

TEST_F(ModDiscoveryTest, AContainerKindWithoutManifestNamesTheModAfterItsFile) {
    // The list names the content kinds that this container may carry. Only the patch kind is
    // allowed, so "mod_syms.bin" in the archive adds nothing and content_types below is {1} alone.
    ASSERT_TRUE(context->add_container_kind("zip", {context->rom_patch_content_type_id}, false));
    context->add_mod_game_id("second game");
    write_zip(mods_folder / "Loose Mod.zip", {{"patch.bps", "BPS1"}, {"mod_syms.bin", "ignored kind"}});
    EXPECT_TRUE(context->discover_mods(mods_folder).empty());
    const OpenedMod& mod = context->opened_mods[index_of("Loose Mod")];
    // Without a manifest there is no game id to go by, so the mod is attached to all registered
    // games: the fixture's own at index 0 and "second game" at 1.
    EXPECT_EQ(mod.game_indices, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(mod.content_types, std::vector<ModContentKindId>{{1}});
    EXPECT_EQ(mod.manifest.authors, std::vector<std::string>{"Unknown"});
}

// A kind that needs no manifest: an archive whose reads all miss must give
// its descriptor back all the same, or a large mods folder runs out.
TEST_F(ModDiscoveryTest, ArchivesHoldNoDescriptorEvenWhenEveryReadMisses) {
    ASSERT_TRUE(context->add_container_kind("zip", {context->rom_patch_content_type_id}, false));
    const std::vector<uint8_t> archive = zip_bytes({{"patch.bps", "BPS1"}});
    // Far more archives than the 256 descriptors allowed below, so holding even one descriptor per
    // opened archive would exhaust the limit well before the scan ends.
    constexpr size_t count = 2000;
    for (size_t i = 0; i < count; ++i) {
        write_text(mods_folder / ("patch" + std::to_string(i) + ".zip"), std::string(archive.begin(), archive.end()));
    }
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // Only the soft limit drops. Keeping the hard limit at its old value lets the process raise
    // the soft one again afterwards without privileges.
    const rlimit low{256, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    ::testing::internal::CaptureStdout();
    const std::vector<ModOpenFailure> failures = context->discover_mods(mods_folder);
    ::testing::internal::GetCapturedStdout();
    // Runs while the limit is still low and all the mods are still open, to show that descriptors
    // are left for ordinary file writes after the scan. The result is stored and checked once the
    // limit is restored.
    const bool list_written = write_mods_list_file(list_path, "", {"patch0"}, {"patch0"});
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(failures.size(), 0u);
    EXPECT_EQ(context->opened_mod_count(), count);
    EXPECT_TRUE(list_written);
}

TEST_F(ModDiscoveryTest, OversizedThumbnailsAreAbsent) {
    // Zeros pack small: each archive is a few kilobytes.
    const std::string oversized(vrt::mods::max_thumbnail_size + 1, '\0');
    const std::vector<uint8_t> bomb = zip_bytes({{"thumb.png", oversized}});
    for (int i = 0; i < 6; ++i) {
        write_text(mods_folder / ("bomb" + std::to_string(i) + ".zip"), std::string(bomb.begin(), bomb.end()));
    }
    // An oversized first choice does not end the search: the DDS is passed over and the small PNG
    // is used, so this mod does have a thumbnail.
    write_zip(mods_folder / "fallback.zip", {{"thumb.dds", oversized}, {"thumb.png", "PNG"}});
    // An empty content list with no manifest required: archives that hold nothing but a picture
    // still open as mods, and the scan reports no failure for them.
    ASSERT_TRUE(context->add_container_kind("zip", {}, false));
    ASSERT_TRUE(context->discover_mods(mods_folder).empty());
    ASSERT_EQ(context->opened_mod_count(), 7u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(context->thumbnail_of("bomb" + std::to_string(i)).size(), 0u) << i;
    }
    EXPECT_EQ(context->thumbnail_of("fallback"), std::vector<char>({'P', 'N', 'G'}));
}

// Thumbnails stay in memory with their mods: together they stay within
// their total, so small archives that unpack to large pictures cannot make
// the program hold more. A thumbnail that no longer fits is absent; a
// smaller one may still fit after it.
TEST_F(ModDiscoveryTest, ThumbnailsTogetherStayWithinTheirTotal) {
    // Three eighths makes the count exact: two pictures take 6/8 of the total, a third would need
    // 9/8. The 2/8 left over is ample for the three bytes of "small.zip".
    const uint64_t large = vrt::mods::max_thumbnail_total * 3 / 8;
    const std::vector<uint8_t> picture = zip_bytes({{"thumb.dds", std::string(large, '\0')}});
    for (int i = 0; i < 4; ++i) {
        write_text(mods_folder / ("large" + std::to_string(i) + ".zip"), std::string(picture.begin(), picture.end()));
    }
    write_zip(mods_folder / "small.zip", {{"thumb.png", "PNG"}});
    ASSERT_TRUE(context->add_container_kind("zip", {}, false));
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(context->discover_mods(mods_folder).empty());
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(context->opened_mod_count(), 5u);
    int held = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t size = context->thumbnail_of("large" + std::to_string(i)).size();
        // A picture is held whole or not at all, never cut to the space left. Which two of the
        // four are held depends on scan order, so the loop counts them instead of naming them.
        EXPECT_TRUE(size == 0 || size == large) << size;
        held += size == large;
    }
    EXPECT_EQ(held, 2);
    EXPECT_EQ(context->thumbnail_of("small"), std::vector<char>({'P', 'N', 'G'}));
}

// The text shown about mods (descriptions, authors) stays in memory with
// them: together it stays within its total. A mod whose text no longer fits
// opens all the same, described by its names alone, with a message naming
// it; one with less text may still fit after it.
TEST_F(ModDiscoveryTest, ShownTextTogetherStaysWithinItsTotal) {
    // Lowered from its default so that short texts reach it. Each wordy mod has 3000 + 500 + 2 =
    // 3502 characters: two come to 7004, and a third would make 10506, over the 10240 allowed. The
    // five characters of "terse" fit in any order.
    context->shown_text_total = 10 * 1024;
    const json wordy = {{"description", std::string(3000, 'd')},
                        {"short_description", std::string(500, 's')},
                        {"authors", {"a", "b"}}};
    for (int i = 0; i < 4; ++i) add_zip_mod("wordy" + std::to_string(i), wordy);
    add_zip_mod("terse", {{"description", "short"}});
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(context->discover_mods(mods_folder).empty());
    const std::string out = ::testing::internal::GetCapturedStdout();
    int kept = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string id = "wordy" + std::to_string(i);
        const std::optional<ModInfo> info = context->find_mod_info(id);
        ASSERT_TRUE(info) << id;
        // Ties the message to the state: a mod named in the output must have lost its text, and
        // one not named must still have all of it. A silent loss would fail the checks in the else
        // branch.
        const bool left_out = out.find("Mod " + (mods_folder / (id + ".vmod")).string() +
                                       ": its description and authors are left out: the text shown about the opened "
                                       "mods would pass 10 KiB\n") != std::string::npos;
        if (left_out) {
            EXPECT_EQ(info->description + info->short_description, "") << id;
            EXPECT_TRUE(info->authors.empty()) << id;
        } else {
            EXPECT_EQ(info->description, wordy["description"]) << id;
            EXPECT_EQ(info->authors, std::vector<std::string>({"a", "b"})) << id;
            ++kept;
        }
        EXPECT_EQ(info->display_name, "Mod " + id) << id;
    }
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(context->find_mod_info("terse")->description, "short");
}

// "mod.json" has a limit of its own, far below what a small archive can
// unpack to: a larger one is not read, and the mod is missing its manifest
// with the reason as the detail.
TEST_F(ModDiscoveryTest, AManifestOverItsLimitIsRefusedWithItsSize) {
    // A valid manifest padded to exactly `size` bytes by its description.
    const auto manifest_of = [](const std::string& id, uint64_t size) {
        std::string text = mod_json(id, "game", {{"description", ""}});
        const std::string empty_description = "\"description\": \"";
        // Fills the empty description with as many x's as are missing, so the text ends up exactly
        // `size` bytes long and is still valid JSON. The size must not be below that of the
        // unpadded manifest, or the unsigned subtraction would wrap.
        text.insert(text.find(empty_description) + empty_description.size(), std::string(size - text.size(), 'x'));
        return text;
    };
    // Both sides of the edge are tried for folders and for archives: exactly the limit opens, one
    // byte more is refused.
    const uint64_t limit = vrt::mods::max_manifest_size;
    write_mod_folder(mods_folder / "folder_at", {{"mod.json", manifest_of("folder_at", limit)}});
    write_mod_folder(mods_folder / "folder_over", {{"mod.json", manifest_of("folder_over", limit + 1)}});
    write_zip(mods_folder / "zip_at.vmod", {{"mod.json", manifest_of("zip_at", limit)}});
    write_zip(mods_folder / "zip_over.vmod", {{"mod.json", manifest_of("zip_over", limit + 1)}});
    ::testing::internal::CaptureStdout();
    const auto failures = by_name(context->discover_mods(mods_folder));
    ::testing::internal::GetCapturedStdout();
    using Failure = std::pair<ModOpenStatus, std::string>;
    // The status is the same 5 that an absent manifest gets. The detail is what tells the two
    // cases apart.
    EXPECT_EQ(failures, (std::map<std::string, Failure>{{"folder_over", {5, "mod.json is larger than 1 MiB"}},
                                                        {"zip_over.vmod", {5, "mod.json is larger than 1 MiB"}}}));
    EXPECT_TRUE(context->find_mod_info("folder_at"));
    EXPECT_TRUE(context->find_mod_info("zip_at"));
}

TEST_F(ModDiscoveryTest, AMissingFolderGivesNothing) {
    // Opens one mod first, so the zero count at the end shows that scanning a missing folder also
    // drops the results of the scan before it.
    add_folder_mod("before");
    ASSERT_TRUE(context->discover_mods(mods_folder).empty());
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(context->discover_mods(storage / "missing").empty());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(context->opened_mod_count(), 0u);
}

TEST_F(ModDiscoveryTest, SettingsAreReadWhenAModIsRegistered) {
    add_folder_mod("configured",
                   {{"config_schema", {{"options", {{{"id", "level"}, {"name", "Level"}, {"type", "Number"}}}}}}});
    // Must exist before the scan, as the settings are loaded during registration. The file is
    // found by the mod's id, and its integer 7 comes back as the double 7.0 of a Number option.
    write_text(storage / "mod_config" / "configured.json",
               R"({"mod_id": "configured", "storage": {"level": 7}})");
    ASSERT_TRUE(scan().empty());
    EXPECT_EQ(context->read_config_value_by_id("configured", "level"), vrt::config::OptionValue(7.0));
    EXPECT_TRUE(context->config_of("configured")->loaded);
}

}  // namespace
