/*
 * Checks how mods are switched on and off and how their load order is changed. Two sets carry the
 * state: enabled_mods holds the user's own choices, and dependency_enabled_mods holds what those
 * choices pull in through required dependencies. While a game is loaded, a switch must also be
 * allowed by the mod's content kinds, whose callbacks then hear of it. The order is a list of mod
 * indices plus a reverse table of positions, and the two must be rebuilt together. The fixtures
 * register mods by scanning folders, and the tests then act on the context directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libvrt/src/mods/versions.h"
#include "libvrt/tests/support/mod_test_context.h"

namespace {

using namespace vrt::mods;
using nlohmann::json;
using Ids = std::unordered_set<std::string>;

// The dependency graph is a -> b, d; b -> c with o optional; d -> e. None is enabled by default,
// so both sets start empty and what a test finds in them comes from its own calls.
class ModEnableStateTest : public vorn::testing::ModContextTest {
protected:
    void SetUp() override {
        add_folder_mod("a", {{"dependencies", {"b", "d:1.0.0"}}, {"enabled_by_default", false}});
        add_folder_mod("b", {{"dependencies", {"c"}}, {"optional_dependencies", {"o"}}, {"enabled_by_default", false}});
        add_folder_mod("c", {{"enabled_by_default", false}});
        add_folder_mod("d", {{"dependencies", {"e"}}, {"enabled_by_default", false}});
        add_folder_mod("e", {{"enabled_by_default", false}});
        add_folder_mod("o", {{"enabled_by_default", false}});
        ASSERT_TRUE(scan().empty());
    }
};

TEST_F(ModEnableStateTest, EnablingPullsInRequiredDependenciesTransitively) {
    context->set_mod_enabled("b", true, false);
    EXPECT_EQ(context->enabled_mods, Ids{"b"});
    EXPECT_EQ(context->dependency_enabled_mods, Ids{"c"});  // never the optional o
    context->set_mod_enabled("b", false, false);
    EXPECT_TRUE(context->enabled_mods.empty());
    EXPECT_TRUE(context->dependency_enabled_mods.empty());
}

TEST_F(ModEnableStateTest, DisablingKeepsWhatOtherEnabledModsNeed) {
    context->set_mod_enabled("a", true, false);
    context->set_mod_enabled("d", true, false);
    // d was chosen by the user and is also required by a, and it stands in both sets: choosing a
    // mod does not take it out of the dependency set.
    EXPECT_EQ(context->dependency_enabled_mods, (Ids{"b", "c", "d", "e"}));
    context->set_mod_enabled("a", false, false);
    EXPECT_EQ(context->enabled_mods, Ids{"d"});
    // With a gone, nothing requires b, c or d any more, so they leave this set. d itself stays on
    // as the user's choice, and that keeps e.
    EXPECT_EQ(context->dependency_enabled_mods, Ids{"e"});
    EXPECT_TRUE(context->is_enabled("d"));
    EXPECT_TRUE(context->is_enabled_as_dependency("e"));
    EXPECT_FALSE(context->is_enabled_as_dependency("a"));
}

TEST_F(ModEnableStateTest, EnablingTwiceWalksTheDependenciesOnce) {
    context->set_mod_enabled("b", true, false);
    // Emptied by hand to make a second walk visible: if enabling an enabled mod walked the
    // dependencies again, c would be back in the set.
    context->dependency_enabled_mods.clear();
    context->set_mod_enabled("b", true, false);
    EXPECT_TRUE(context->dependency_enabled_mods.empty());
}

TEST_F(ModEnableStateTest, BlockRules) {
    // d is required at 1.0.0, which the rule covers: d and all behind it stay off.
    context->block_mod("d", 1, {1, 0, 0, ""});
    context->set_mod_enabled("a", true, false);
    EXPECT_EQ(context->dependency_enabled_mods, (Ids{"b", "c"}));
    // A blocked mod can be switched neither on nor off.
    context->block_mod("a", 2, no_version());
    context->set_mod_enabled("a", false, false);
    EXPECT_TRUE(context->is_enabled("a"));
    // e is switched on before its rule is added, and adding the rule does not switch it off. The
    // rule then refuses the attempt to disable it.
    context->set_mod_enabled("e", true, false);
    context->block_mod("e", 3, {1, 0, 0, ""});
    context->set_mod_enabled("e", false, false);
    EXPECT_TRUE(context->is_enabled("e"));
    context->block_mod("c", 1, {0, 9, 0, ""});  // below c's own version 1.0.0
    context->set_mod_enabled("c", true, false);
    EXPECT_TRUE(context->is_enabled("c"));
    // An id that no opened mod has is ignored rather than stored in the set.
    context->set_mod_enabled("unknown", true, false);
    EXPECT_FALSE(context->is_enabled("unknown"));
}

// Mods of a content kind that may change while a game's mods are loaded,
// with callbacks that log what they hear.
class ModToggleWhileLoadedTest : public vorn::testing::ModContextTest {
protected:
    // Static, so the callbacks can reach it without capturing the fixture. It outlives each test,
    // which is why SetUp clears it.
    static inline std::vector<std::string> heard;

    void SetUp() override {
        heard.clear();
        context->add_mod_game_id("other");
        // The marker file selects the kind and `true` allows changes while a game is loaded. The
        // callbacks log "+id" on enabling, "-id" on disabling and "reordered" on a move.
        context->add_content_kind({"toggle.txt", true,
                                   [](ModContext&, OpenedMod& mod) { heard.push_back("+" + mod.manifest.mod_id); },
                                   [](ModContext&, OpenedMod& mod) { heard.push_back("-" + mod.manifest.mod_id); },
                                   [](ModContext&) { heard.push_back("reordered"); }});
        const std::vector<vorn::testing::mod_kit::ModFile> marker = {{"toggle.txt", ""}};
        add_folder_mod("t1", {{"dependencies", {"t2"}}, {"enabled_by_default", false}}, marker);
        add_folder_mod("t2", {{"enabled_by_default", false}}, marker);
        // Carries a second kind, the patch, that may not change while a game is loaded. One such
        // kind is enough to make the whole mod fixed.
        add_folder_mod("fixed", {{"enabled_by_default", false}}, {{"patch.bps", ""}, {"toggle.txt", ""}});
        add_folder_mod("elsewhere", {{"game_id", "other"}, {"enabled_by_default", false}}, marker);
        add_folder_mod("uses_code", {{"dependencies", {"code"}}, {"enabled_by_default", false}}, marker);
        add_folder_mod("code", {{"enabled_by_default", false}}, {{"mod_syms.bin", ""}, {"toggle.txt", ""}});
        ASSERT_TRUE(scan().empty());
        // Marks the fixture's game as loaded without loading anything. It comes after the scan, so
        // the mods are registered as usual and only the later switches meet the loaded-game rules.
        context->loaded_game_index = 0;
    }
};

TEST_F(ModToggleWhileLoadedTest, KindsHearModsEnteringAndLeavingBothSets) {
    context->set_mod_enabled("t1", true, false);
    context->set_mod_enabled("t1", false, false);
    // The chosen mod is told first and its dependency after it, in both directions.
    EXPECT_EQ(heard, (std::vector<std::string>{"+t1", "+t2", "-t1", "-t2"}));
    heard.clear();
    context->set_mod_enabled("t2", true, false);
    context->set_mod_enabled("t1", true, false);  // t2 is already on
    context->set_mod_enabled("t1", false, false);  // t2 stays on by choice
    EXPECT_EQ(heard, (std::vector<std::string>{"+t2", "+t1", "-t1"}));
}

TEST_F(ModToggleWhileLoadedTest, ADependencyThatCannotChangeNowIsNotTold) {
    // The code kind would stop the program for a mod whose code is not loaded.
    context->set_mod_enabled("uses_code", true, false);
    // The set records the dependency even though no callback ran for it, so the choice is kept
    // while the loaded game is left alone.
    EXPECT_TRUE(context->is_enabled_as_dependency("code"));
    context->set_mod_enabled("uses_code", false, false);
    EXPECT_EQ(heard, (std::vector<std::string>{"+uses_code", "-uses_code"}));
}

TEST_F(ModToggleWhileLoadedTest, ModsThatCannotChangeNowAreRefused) {
    EXPECT_FALSE(context->opened_mods[index_of("fixed")].runtime_toggleable);
    context->set_mod_enabled("fixed", true, false);
    // Its one kind may change at any time. It is refused because it belongs to a game other than
    // the loaded one.
    context->set_mod_enabled("elsewhere", true, false);
    EXPECT_FALSE(context->is_enabled("fixed"));
    EXPECT_FALSE(context->is_enabled("elsewhere"));
    EXPECT_TRUE(heard.empty());
    context->loaded_game_index = SIZE_MAX;
    context->set_mod_enabled("fixed", true, false);
    EXPECT_TRUE(context->is_enabled("fixed"));
    EXPECT_TRUE(heard.empty());  // no game loaded: no callbacks
}

class ModOrderTest : public vorn::testing::ModContextTest {
protected:
    void SetUp() override {
        context->add_mod_game_id("other");
        for (const char* id : {"A", "B", "C", "D"}) {
            add_folder_mod(id);
        }
        add_folder_mod("x", {{"game_id", "other"}});
        ASSERT_TRUE(scan().empty());
    }
    // Puts the context in a known order, which may leave out opened mods. The position table must
    // be rebuilt after the list is written, or lookups by id would still answer from the old
    // order.
    void start_from(const std::vector<std::string>& ids) {
        context->opened_mods_order.clear();
        for (const std::string& id : ids) {
            context->opened_mods_order.push_back(index_of(id));
        }
        context->rebuild_order_positions();
    }
};

TEST_F(ModOrderTest, MovesAmongTheModsOfOneGame) {
    struct Case {
        std::vector<std::string> start;
        std::string game;
        std::string mod;
        size_t position;
        std::vector<std::string> result;
    };
    // Read each row as: take the mod out, then put it before the remaining mod that is number
    // `position` among those of the game, or at the end if there are too few. For A, x, B with A
    // to 1, the game's only remaining mod is B at 0, so A goes last: x, B, A. An empty game name
    // counts all mods, an unknown one counts none.
    const Case cases[] = {
        {{"A", "B", "C", "D", "x"}, "game", "B", 2, {"A", "C", "B", "D", "x"}},
        {{"A", "B", "C", "D", "x"}, "game", "C", 0, {"C", "A", "B", "D", "x"}},
        {{"A", "B", "C", "D"}, "game", "A", 3, {"B", "C", "D", "A"}},
        {{"A", "B", "C", "D"}, "game", "A", 9, {"B", "C", "D", "A"}},
        {{"A", "B", "C", "D"}, "game", "D", 3, {"A", "B", "C", "D"}},
        {{"A", "x", "B"}, "game", "B", 1, {"A", "x", "B"}},
        {{"A", "x", "B"}, "game", "A", 1, {"x", "B", "A"}},
        {{"A", "x", "B"}, "game", "x", 0, {"x", "A", "B"}},
        {{"A", "x", "B"}, "", "B", 1, {"A", "B", "x"}},
        {{"A", "B", "C"}, "no such game", "A", 0, {"B", "C", "A"}},
        {{"A", "B", "C"}, "game", "nobody", 0, {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        start_from(c.start);
        context->move_mod_in_order(c.game, c.mod, c.position);
        EXPECT_EQ(order(), c.result) << c.mod << " to " << c.position;
        for (size_t position = 0; position < c.result.size(); ++position) {
            EXPECT_EQ(context->mod_order_position_by_id(c.result[position]), position);
        }
    }
}

TEST_F(ModOrderTest, PositionsAreRebuiltFromTheOrder) {
    // With an empty order, each opened mod still has an entry in the table, holding SIZE_MAX for
    // "not in the order". An unknown id gives the same value.
    start_from({});
    for (size_t index = 0; index < context->opened_mod_count(); ++index) {
        EXPECT_EQ(context->mod_order_positions[index], SIZE_MAX);
    }
    EXPECT_EQ(context->mod_order_position_by_id("nobody"), SIZE_MAX);
}

TEST_F(ModOrderTest, ReorderingTellsTheMovedModsKinds) {
    static int reorders = 0;
    // Replaces the callback of the patch kind in place. Mod A has no content, so moving it must
    // not call this; "patcher" carries a patch and must.
    context->content_types[context->rom_patch_content_type_id.value].on_reordered = [](ModContext&) { ++reorders; };
    add_folder_mod("patcher", json::object(), {{"patch.bps", ""}});
    ASSERT_TRUE(scan().empty());
    context->move_mod_in_order("game", "A", 0);
    EXPECT_EQ(reorders, 0);
    context->move_mod_in_order("game", "patcher", 0);
    EXPECT_EQ(reorders, 1);
    EXPECT_EQ(context->list_mod_infos("game").front().mod_id, "patcher");
}

TEST(ModOrderDeathTest, APositionBeforeAnyApplyIsABrokenInvariant) {
    // Runs in a child process with a context of its own, since the failed check ends the process
    // with code 1. Discovery alone sets no positions, so even index 0, a mod that did open, is
    // refused.
    EXPECT_EXIT(
        {
            vorn::testing::mod_kit::ScratchFolder scratch;
            vorn::testing::mod_kit::write_mod_folder(
                scratch.path() / "m", {{"mod.json", vorn::testing::mod_kit::mod_json("m", "game")}});
            ModContext context;
            context.add_mod_game_id("game");
            context.discover_mods(scratch.path());
            context.mod_order_position(0);
        },
        ::testing::ExitedWithCode(1), "false");
}

}  // namespace
