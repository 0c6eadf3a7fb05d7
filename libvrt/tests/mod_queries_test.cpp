/*
 * Exercises the mod context's tables and the queries that read them. Two tests build a bare
 * context. The others share a fixture that writes four folder mods to disk and scans them, then
 * change the context directly and check what the queries return. Queries take either a mod id or
 * an index into the opened mods, so the tests turn ids into indexes with index_of instead of
 * assuming a scan order. Several cases pin the answer for unknown ids and out-of-range indexes,
 * which is an empty value and not a failure.
 */
#include <gtest/gtest.h>

#include "libvrt/src/mods/versions.h"
#include "libvrt/tests/support/mod_test_context.h"

namespace {

using namespace vrt::mods;
using nlohmann::json;
using vrt::Version;

// A new context is not empty: it starts with two content kinds and the ".vmod" container. Content
// type ids are positions in content_types, which is why the code and ROM patch ids are 0 and 1.
TEST(ModContextTableTest, AFreshContextAndItsRegistrations) {
    ModContext context;
    ASSERT_EQ(context.content_types.size(), 2u);
    EXPECT_EQ(context.content_types[0].marker_file, "mod_syms.bin");
    EXPECT_EQ(context.content_types[1].marker_file, "patch.bps");
    EXPECT_EQ(context.code_content_type_id.value, 0u);
    EXPECT_EQ(context.rom_patch_content_type_id.value, 1u);
    ASSERT_EQ(context.container_types.size(), 1u);
    EXPECT_TRUE(context.container_types.at(".vmod").requires_manifest);
    EXPECT_EQ(context.loaded_game_index, SIZE_MAX);
    EXPECT_EQ(context.latest_game_mode(), "");

    // The extension is passed without its dot and stored with one, as ".zip". The second "zip" is
    // refused although content id 1 exists, and it must not overwrite the first entry's manifest
    // flag. "tar.gz" is refused for its inner dot, and "pak" because content id 2 lies past the
    // two-row table.
    EXPECT_TRUE(context.add_container_kind("zip", {}, false));
    EXPECT_FALSE(context.add_container_kind("zip", {{1}}, true));
    EXPECT_FALSE(context.add_container_kind("tar.gz", {}, false));
    EXPECT_FALSE(context.add_container_kind("pak", {{2}}, false));
    EXPECT_FALSE(context.container_types.at(".zip").requires_manifest);

    // Adding "a" again keeps its index 0, so indexes already handed out stay valid.
    for (const char* id : {"a", "b", "a"}) {
        context.add_mod_game_id(id);
    }
    EXPECT_EQ(context.mod_game_ids, (std::unordered_map<std::string, size_t>{{"a", 0}, {"b", 1}}));
    // A second rule for the same id replaces both the reason and the version of the first.
    context.block_mod("m", 1, {1, 0, 0, ""});
    context.block_mod("m", 2, {2, 0, 0, "-x"});
    EXPECT_EQ(context.get_block_reason("m"), 2u);
    EXPECT_EQ(context.get_block_version("m"), (Version{2, 0, 0, "-x"}));
    EXPECT_FALSE(context.is_content_kind_toggleable({1}));
}

// EXPECT_EXIT runs the block in a child process, so ending the process does not end the test run.
// Id 2 is the first one past the two built-in kinds. The expected message is a regular expression,
// hence the escaped parentheses.
TEST(ModContextDeathTest, AContentKindBeyondTheTableIsABrokenInvariant) {
    EXPECT_EXIT(
        {
            ModContext context;
            context.is_content_kind_toggleable({2});
        },
        ::testing::ExitedWithCode(1), "content_type.value < content_types.size\\(\\)");
}

// The four mods are chosen to differ in what the queries look at. "base" is older than "user"
// requires, "newer" is new enough, and "absent" is required but never written. "mode" belongs to a
// second game, and "base" and "mode" are the two with a custom game mode.
class ModQueriesTest : public vorn::testing::ModContextTest {
protected:
    void SetUp() override {
        // Registered before the scan, because a mod whose game id is unknown is reported as a
        // failure and the scan below must report none.
        context->add_mod_game_id("other");
        add_folder_mod("base", {{"version", "1.2.0"}, {"custom_gamemode", true}, {"enabled_by_default", false}});
        add_folder_mod("newer", {{"version", "2.0.0"}});
        add_folder_mod("user",
                       {{"dependencies", {"base:1.10.0", "newer:1.10.0", "absent"}},
                        {"description", "uses others"},
                        {"enabled_by_default", false},
                        {"authors", {"X", "Y"}},
                        {"config_schema",
                         {{"options", {{{"id", "speed"}, {"name", "Speed"}, {"type", "Number"}, {"default", 3}}}}}}});
        add_folder_mod("mode", {{"game_id", "other"}, {"custom_gamemode", true}});
        ASSERT_TRUE(scan().empty());
    }
};

TEST_F(ModQueriesTest, BlockRules) {
    context->block_mod("every", 1, no_version());
    context->block_mod("upto", 2, {1, 2, 3, ""});
    // Reason 0 means not blocked, even though the version given with it is stored and can be read
    // back.
    context->block_mod("none", 0, {9, 9, 9, ""});
    // The numbers equal those of no_version(), but the suffix makes this an ordinary limit. Its
    // parts compare as -1, so 0.0.0 is above it and stays unblocked, whereas no_version() itself
    // blocks every version in the table.
    context->block_mod("signed", 3, {UINT32_MAX, UINT32_MAX, UINT32_MAX, "+x"});
    struct Case {
        const char* id;
        Version version;
        bool blocked;
    };
    // A limit is inclusive and ignores the suffix: with 1.2.3 as the limit, 1.2.3-rc and 1.1.9 are
    // blocked and 1.2.4 is not.
    const Case cases[] = {
        {"never", {0, 0, 0, ""}, false},
        {"none", {1, 0, 0, ""}, false},
        {"every", {0, 0, 0, ""}, true},
        {"every", {65535, 65535, 65535, ""}, true},
        {"upto", {1, 2, 3, "-rc"}, true},
        {"upto", {1, 1, 9, ""}, true},
        {"upto", {1, 2, 4, ""}, false},
        {"upto", {2, 0, 0, ""}, false},
        {"signed", {0, 0, 0, ""}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(context->is_mod_blocked(c.id, c.version), c.blocked) << c.id << " " << version_to_string(c.version);
    }
    EXPECT_EQ(context->get_block_reason("never"), 0u);
    EXPECT_EQ(context->get_block_version("none"), (Version{9, 9, 9, ""}));
    EXPECT_EQ(context->get_block_version("never"), no_version());
}

TEST_F(ModQueriesTest, DependencyStates) {
    const size_t user = index_of("user");
    // The state depends on which mods are loaded, not merely opened, so the map is filled by hand
    // here.
    context->loaded_mods_by_id = {{"base", index_of("base")}, {"newer", index_of("newer")}, {"mode", index_of("mode")}};
    struct Case {
        const char* dependency;
        DependencyState state;
    };
    // 1 is a loaded mod that "user" does not list, 2 a listed one that is not loaded, 3 a loaded
    // one that is too old, and 0 a satisfied one. "base" 1.2.0 fails the required 1.10.0 because 2
    // is less than 10 as a number, although it would sort later as text.
    const Case cases[] = {{"mode", 1}, {"absent", 2}, {"base", 3}, {"newer", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(context->dependency_state(user, c.dependency), c.state) << c.dependency;
    }
    context->loaded_mods_by_id.clear();
    EXPECT_EQ(context->dependency_state(user, "newer"), 2);
}

TEST_F(ModQueriesTest, ModInfosFollowTheLoadOrderAndOutliveARescan) {
    // Moving "user" to the front gives an order that the infos can be checked against.
    context->move_mod_in_order("game", "user", 0);
    const std::vector<ModInfo> infos = context->list_mod_infos("game");
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].mod_id, "user");
    // An empty game id lists the mods of all games, so "mode" joins the three of "game".
    EXPECT_EQ(context->list_mod_infos("").size(), 4u);
    EXPECT_TRUE(context->list_mod_infos("unregistered").empty());
    const std::optional<ModInfo> info = context->find_mod_info("user");
    ASSERT_TRUE(info.has_value());
    EXPECT_FALSE(context->find_mod_info("nobody").has_value());
    // With the folders gone, the rescan drops the opened mods. The info taken before must own its
    // strings and lists, since the record it came from no longer exists.
    std::filesystem::remove_all(mods_folder);
    scan();
    EXPECT_EQ(info->description, "uses others");
    EXPECT_EQ(info->authors, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(info->dependencies.size(), 3u);
    EXPECT_TRUE(info->runtime_toggleable);
    EXPECT_FALSE(context->find_mod_info("user").has_value());
}

TEST_F(ModQueriesTest, GameModesCountEnabledCustomModesOfTheGame) {
    // The second argument says whether disabled mods count too.
    EXPECT_EQ(context->count_game_modes("game", false), 0u);  // base is off
    EXPECT_EQ(context->count_game_modes("game", true), 1u);
    EXPECT_EQ(context->count_game_modes("other", false), 1u);
    EXPECT_EQ(context->count_game_modes("", true), 2u);
    EXPECT_EQ(context->count_game_modes("unregistered", true), 0u);
    // A mod enabled only as a dependency counts as enabled, so the count rises from 0 to 1 through
    // "base".
    context->set_mod_enabled("user", true, false);  // pulls base in
    EXPECT_EQ(context->count_game_modes("game", false), 1u);
}

TEST_F(ModQueriesTest, ValuesPathsAndNamesByIndexAndId) {
    const size_t user = index_of("user");
    // Nothing has been written yet, so this is the schema's default.
    EXPECT_EQ(context->read_config_value(user, "speed"), vrt::config::OptionValue(3.0));
    // The count is one past the last index, the nearest index that is out of range.
    EXPECT_EQ(context->read_config_value(context->opened_mod_count(), "speed"), vrt::config::OptionValue());
    EXPECT_EQ(context->read_config_value_by_id("nobody", "speed"), vrt::config::OptionValue());
    context->write_config_value_by_id("user", "speed", 4.0);
    EXPECT_EQ(context->read_config_value_by_id("user", "speed"), vrt::config::OptionValue(4.0));
    EXPECT_EQ(context->config_schema_of("user").options.size(), 1u);
    EXPECT_TRUE(context->config_schema_of("nobody").options.empty());
    EXPECT_EQ(context->config_of("nobody"), nullptr);
    EXPECT_EQ(context->get_mod_id(user), "user");
    EXPECT_EQ(context->get_mod_display_name(user), "Mod user");
    // The fixture gives "user" no version of its own, so 1.0.0 comes from the default manifest.
    EXPECT_EQ(context->get_mod_version(user), (Version{1, 0, 0, ""}));
    EXPECT_EQ(context->get_mod_path(user), mods_folder / "user");
    EXPECT_TRUE(context->thumbnail_of("user").empty());

    Vrc::SymbolContext& symbols = *context->opened_mods[user].recompiler_context;
    // An import names its dependency by position in this list, so dependency_index 1 resolves to
    // "newer".
    symbols.dependencies = {"base", "newer"};
    Vrc::ImportedFunction import{};
    import.name = "base_function";
    import.dependency_index = 1;
    symbols.import_symbols.push_back(import);
    EXPECT_EQ(context->describe_mod_import(user, 0), (std::pair<std::string, std::string>{"newer", "base_function"}));
    // Only one import was added, so index 1 is past the end and yields two empty strings.
    EXPECT_EQ(context->describe_mod_import(user, 1), (std::pair<std::string, std::string>{}));
}

TEST_F(ModQueriesTest, AMovedRecordLeavesAnEmptyShell) {
    // A reference into opened_mods, so nothing below may add or remove opened mods while it is in
    // use.
    OpenedMod& source = context->opened_mods[index_of("user")];
    OpenedMod moved = std::move(source);
    EXPECT_EQ(moved.manifest.mod_id, "user");
    EXPECT_NE(moved.manifest.handle, nullptr);
    EXPECT_NE(moved.recompiler_context, nullptr);
    // The language leaves a moved-from string valid but unspecified. These checks demand more: the
    // source must end up really empty, with null handles.
    EXPECT_TRUE(source.manifest.mod_id.empty());
    EXPECT_TRUE(source.manifest.dependencies.empty());
    EXPECT_EQ(source.manifest.handle, nullptr);
    EXPECT_EQ(source.recompiler_context, nullptr);
    EXPECT_TRUE(source.config.schema.options.empty());
    EXPECT_TRUE(source.runtime_toggleable);
    // Goes back through the move constructor and then move assignment onto the emptied shell,
    // which must be usable as a target.
    OpenedMod back(std::move(moved));
    source = std::move(back);
    EXPECT_EQ(context->get_mod_id(index_of("user")), "user");
}

TEST_F(ModQueriesTest, ForgettingKeepsBlockRulesAndEmptiesTheSets) {
    context->set_mod_enabled("user", true, false);
    context->block_mod("user", 1, no_version());
    // Block rules are keyed by mod id and not tied to an opened record, so they outlive this call
    // while the enabled sets and the order are cleared.
    context->forget_opened_mods();
    EXPECT_TRUE(context->enabled_mods.empty());
    EXPECT_TRUE(context->dependency_enabled_mods.empty());
    EXPECT_EQ(context->opened_mod_count(), 0u);
    EXPECT_TRUE(context->opened_mods_order.empty());
    EXPECT_EQ(context->get_block_reason("user"), 1u);
}

}  // namespace
