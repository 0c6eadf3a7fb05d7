/*
 * Drives a Config in memory, with no files: it adds options, sets, stages, commits and reverts
 * values, and evaluates the rules that hide or disable options. set_value either commits at once
 * or, with stage_changes on, only alters the staged value; a real change reaches the option's
 * callback, and rules depending on the option are applied. Changes to an option's state are also
 * queued in option_updates, which the tests read back in order. Options must be added before the
 * config is marked loaded, and the death tests at the end show that such misuse ends the process.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "libvrt/src/mods/config/config.h"

namespace {

using namespace vrt::config;

// One call of a change callback. The defaulted comparison lets whole logs be compared, which
// checks the number and order of calls as well as their contents.
struct Change {
    OptionValue new_value;
    OptionValue old_value;
    OptionChangeKind kind;
    bool operator==(const Change&) const = default;
};

// A change callback that appends to log.
OptionChangeCallback record_into(std::vector<Change>& log) {
    // The log is captured by reference, so it must outlive any Config that may still call the
    // callback.
    return [&log](const OptionValue& new_value, const OptionValue& old_value, OptionChangeKind kind) {
        log.push_back({new_value, old_value, kind});
    };
}

// Numbers the choices from 0 by position and uses each key as the name too: {"a", "b"} gives a the
// value 0 and b the value 1.
std::vector<EnumChoice> choices(std::initializer_list<const char*> keys) {
    std::vector<EnumChoice> result;
    for (const char* key : keys) {
        result.push_back({static_cast<uint32_t>(result.size()), key, key});
    }
    return result;
}

// A default-constructed Config belongs to a mod and commits at once, taking its file name from
// set_id. The host config built from a name and an id has its file name from the start and stages
// its changes.
TEST(ModConfigTest, FreshModConfigAndHostConfig) {
    Config mod;
    EXPECT_EQ(mod.name, "Mod Config");
    EXPECT_TRUE(mod.is_mod_config);
    EXPECT_FALSE(mod.stage_changes);
    mod.set_id("my_mod");
    EXPECT_EQ(mod.storage_file_name, "my_mod.json");
    Config host("Graphics", "graphics", true);
    EXPECT_EQ(host.storage_file_name, "graphics.json");
    EXPECT_FALSE(host.is_mod_config);
    EXPECT_TRUE(host.stage_changes);
}

TEST(ModConfigTest, CommittedChangesNotifyOnlyWhenTheValueChanges) {
    Config config;
    config.add_bool_option("b", "B", "", false, false);
    config.add_enum_option("e", "E", "", choices({"a", "b"}), 0, false);
    std::vector<Change> b;
    std::vector<Change> e;
    config.set_change_callback("b", record_into(b));
    config.set_change_callback("e", record_into(e));
    // Equal to the default, so no callback is expected; the log holds only the change to true.
    config.set_value("b", false);
    config.set_value("b", true);
    config.set_value("e", 2.5);  // no type check: stored as given
    EXPECT_EQ(b, (std::vector<Change>{{true, false, OptionChangeKind::Committed}}));
    EXPECT_EQ(e, (std::vector<Change>{{2.5, uint32_t{0}, OptionChangeKind::Committed}}));
    EXPECT_EQ(config.get_value("e"), OptionValue(2.5));
    // An unknown id is ignored and must not create an entry in values.
    config.set_value("missing", true);
    EXPECT_FALSE(config.values.contains("missing"));
}

TEST(ModConfigTest, StagingMarksPendingChangesCommitsAndReverts) {
    Config config("Host", "host", true);
    config.add_number_option("n", "N", "", 0, 10, 1, 0, false, 1.0, false);
    config.add_string_option("s", "S", "", "x", false);
    std::vector<Change> n;
    config.set_change_callback("n", record_into(n));

    config.set_value("n", 2.0);
    EXPECT_EQ(config.get_value("n"), OptionValue(1.0));
    EXPECT_EQ(config.get_staged_value("n"), OptionValue(2.0));
    EXPECT_TRUE(config.has_pending_changes());
    // Setting the committed value again ends the pending state, so pending means different from
    // the committed value, not merely touched.
    config.set_value("n", 1.0);
    EXPECT_FALSE(config.has_pending_changes());

    config.set_value("n", 3.0);
    // Moves the staged 3 into the committed values and reports it a second time, now as Committed.
    config.commit_option("n");
    EXPECT_EQ(config.get_value("n"), OptionValue(3.0));
    EXPECT_FALSE(config.has_pending_changes());

    config.set_value("n", 4.0);
    config.revert_staged_values();
    EXPECT_EQ(config.get_staged_value("n"), OptionValue(3.0));
    EXPECT_FALSE(config.has_pending_changes());
    // A Staged entry takes its old value from the previous staged one, as in 2 to 1. The Committed
    // entry takes it from the committed values, so it reads 3 from 1. The last entry comes from
    // the revert, which goes back from 4 to 3.
    EXPECT_EQ(n, (std::vector<Change>{{2.0, 1.0, OptionChangeKind::Staged},
                                      {1.0, 2.0, OptionChangeKind::Staged},
                                      {3.0, 1.0, OptionChangeKind::Staged},
                                      {3.0, 1.0, OptionChangeKind::Committed},
                                      {4.0, 3.0, OptionChangeKind::Staged},
                                      {3.0, 4.0, OptionChangeKind::Staged}}));
    // The option s has an entry although it was never set, so an entry alone does not prove that a
    // value changed.
    ASSERT_EQ(config.option_updates.size(), 2u);
    EXPECT_EQ(config.option_updates[0].kinds, std::vector<OptionUpdateType>{OptionUpdateType::Value});
    EXPECT_EQ(config.option_updates[1].option_index, 1u);
}

// Both options stay in the list and can be reached by index, but lookups by id, including the
// value and its default, go to the later one.
TEST(ModConfigTest, ALaterOptionTakesTheIdOver) {
    Config config;
    config.add_bool_option("x", "First", "", true, false);
    config.add_number_option("x", "Second", "", 0, 10, 1, 0, false, 5.0, false);
    config.add_string_option("y", "Third", "", "", false);
    EXPECT_EQ(config.get_option_by_id("x").name, "Second");
    EXPECT_EQ(config.get_option_by_index(0).name, "First");
    EXPECT_EQ(config.get_value("x"), OptionValue(5.0));
    EXPECT_EQ(config.get_default_value("x"), OptionValue(5.0));
}

// Looking up an option definition throws for an unknown id or index, while looking up a value
// quietly returns an empty OptionValue.
TEST(ModConfigTest, UnknownIdsAndIndices) {
    Config config;
    for (const char* id : {"a", "b", "c"}) {
        config.add_bool_option(id, id, "", false, false);
    }
    try {
        config.get_option_by_index(3);
        // Reached only if nothing was thrown; FAIL also leaves the test at once.
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_NE(std::string(error.what()).find("Option index out of range: 3"), std::string::npos);
    }
    try {
        config.get_option_by_id("nope");
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_NE(std::string(error.what()).find("Option ID not found: nope"), std::string::npos);
    }
    EXPECT_EQ(config.get_value("nope"), OptionValue());
    EXPECT_EQ(config.get_default_value("nope"), OptionValue());
    // Without staging, the staged value of an option is its committed one.
    EXPECT_EQ(config.get_staged_value("a"), OptionValue(false));
    EXPECT_FALSE(config.has_option("nope"));
}

TEST(ModConfigTest, EnumWithoutChoicesDefaultsToZero) {
    Config config;
    config.add_option(OptionDef{"e", "E", "", false, OptionType::Enum, EnumOptionData{}});
    EXPECT_EQ(config.get_value("e"), OptionValue(uint32_t{0}));
}

TEST(ModConfigTest, ChoiceLookupsAndYesWords) {
    EnumOptionData data;
    // A new choice needs both a free key and a free value; with no choices yet, anything fits.
    EXPECT_TRUE(data.can_add_option("anything", 7));
    data.choices = {{0, "Fast", "Fast"}, {5, "Slow", "Slow"}};
    // The value 1 is free, but the key collides with "Fast" once case is ignored. In the next
    // check the key is free and the value 5 is taken.
    EXPECT_FALSE(data.can_add_option("fAST", 1));
    EXPECT_FALSE(data.can_add_option("Medium", 5));
    EXPECT_TRUE(data.can_add_option("Medium", 1));
    EXPECT_EQ(data.find_choice_by_key("sLoW")->value, 5u);
    EXPECT_EQ(data.find_choice_by_value(5)->key, "Slow");
    // The lookups return iterators into choices, so "not found" is its end and must be checked
    // before use.
    EXPECT_EQ(data.find_choice_by_key("Slöw"), data.choices.end());

    for (const char* yes : {"true", "On", "YES", "yEs"}) {
        EXPECT_TRUE(parse_bool_word(yes)) << yes;
    }
    // Only the three words count, in any case: neither "1" nor a word with a trailing space is
    // accepted.
    for (const char* no : {"false", "off", "no", "1", "", "yes "}) {
        EXPECT_FALSE(parse_bool_word(no)) << no;
    }
}

// Options: 0 A (Enum zero/one/two), 1 B (Bool), 2 C (Bool), 3 D (Bool,
// always hidden).
class ModConfigRulesTest : public ::testing::Test {
protected:
    ModConfigRulesTest() {
        config.add_enum_option("A", "A", "", choices({"zero", "one", "two"}), 0, false);
        config.add_bool_option("B", "B", "", false, false);
        config.add_bool_option("C", "C", "", false, false);
        config.add_bool_option("D", "D", "", false, true);
    }
    // An empty result means that no update was recorded for the option, as kinds is filled by the
    // first update.
    std::vector<OptionUpdateType> updates_of(size_t index) const {
        for (const OptionUpdate& update : config.option_updates) {
            if (update.option_index == index) {
                return update.kinds;
            }
        }
        return {};
    }
    Config config;
};

TEST_F(ModConfigRulesTest, ARuleSwitchesItsDependentAndRecordsOnlyChanges) {
    // The arguments are the dependent, the source and the source values that switch the rule on.
    config.add_disabled_dependency("B", "A", {uint32_t{1}});
    config.set_value("A", uint32_t{1});
    EXPECT_TRUE(config.disabled_options.contains(1));
    config.set_value("A", uint32_t{1});
    config.set_value("A", uint32_t{0});
    EXPECT_FALSE(config.disabled_options.contains(1));
    // One entry for disabling B and one for enabling it; the repeated 1 adds none. The kind does
    // not tell the direction, so a reader must look at disabled_options.
    EXPECT_EQ(updates_of(1), (std::vector{OptionUpdateType::Disabled, OptionUpdateType::Disabled}));
}

TEST_F(ModConfigRulesTest, RulesDoNotCascadeAndAnEmptyListNeverMatches) {
    config.add_hidden_dependency("B", "A", {uint32_t{2}});
    config.add_disabled_dependency("C", "B", {true});
    // With an empty list no value of C can match, so A stays enabled whether C is true or false.
    config.add_disabled_dependency("A", "C", {});
    config.set_value("A", uint32_t{2});
    EXPECT_TRUE(config.hidden_options.contains(1));
    EXPECT_FALSE(config.disabled_options.contains(2));  // B's state is no input
    config.set_value("B", true);                          // a hidden source still decides
    EXPECT_TRUE(config.disabled_options.contains(2));
    config.set_value("C", true);
    config.set_value("C", false);
    EXPECT_FALSE(config.disabled_options.contains(0));
}

TEST_F(ModConfigRulesTest, TheNewestListOfADependentWins) {
    config.add_disabled_dependency("B", "A", {uint32_t{1}});
    // The match list is kept per dependent, so this call replaces {1} with {true}. A remains a
    // source of B, and its 1 is compared with true, which is a different variant alternative and
    // does not match.
    config.add_disabled_dependency("B", "C", {true});
    config.set_value("A", uint32_t{1});
    EXPECT_FALSE(config.disabled_options.contains(1));  // A's 1 is judged by C's list
    config.set_value("A", uint32_t{2});
    config.set_value("C", true);
    EXPECT_TRUE(config.disabled_options.contains(1));
}

// D is hidden by its definition, which is_option_hidden takes into account. Neither the rule nor
// the setter may enter it in hidden_options or queue an update for it.
TEST_F(ModConfigRulesTest, AnAlwaysHiddenOptionIsImmune) {
    config.add_hidden_dependency("D", "B", {false});
    config.evaluate_all_dependencies();
    config.set_option_hidden("D", false);
    config.set_option_hidden("D", true);
    EXPECT_TRUE(config.is_option_hidden(3));
    EXPECT_FALSE(config.hidden_options.contains(3));
    EXPECT_TRUE(updates_of(3).empty());
    // B is not disabled to begin with, so this changes nothing and records nothing.
    config.set_option_disabled("B", false);
    EXPECT_TRUE(config.option_updates.empty());
}

// Entries stand in the order in which their options were first updated: B, then C, then A. Later
// updates join the existing entry, so B collects Hidden, Value, Hidden. Notes and choice states
// are recorded again even when repeated unchanged.
TEST_F(ModConfigRulesTest, UpdatesMergePerOptionInFirstUpdateOrder) {
    config.set_option_hidden("B", true);
    config.set_option_note("C", "note");
    config.update_value("B", false);  // recorded although nothing changed
    config.set_option_hidden("B", false);
    config.set_enum_choice_disabled("A", 2, true);
    config.set_enum_choice_disabled("A", 2, true);
    config.set_option_note("C", "note");
    config.set_option_description("C", "new text");
    ASSERT_EQ(config.option_updates.size(), 3u);
    EXPECT_EQ(config.option_updates[0].option_index, 1u);
    EXPECT_EQ(config.option_updates[0].kinds,
              (std::vector{OptionUpdateType::Hidden, OptionUpdateType::Value, OptionUpdateType::Hidden}));
    EXPECT_EQ(config.option_updates[1].kinds,
              (std::vector{OptionUpdateType::Note, OptionUpdateType::Note, OptionUpdateType::Description}));
    EXPECT_EQ(config.option_updates[2].kinds,
              (std::vector{OptionUpdateType::EnumDisabled, OptionUpdateType::EnumDisabled}));
    EXPECT_TRUE(config.is_enum_choice_disabled(0, 2));
    // Disabled choices are kept per option, so choice 2 of A says nothing about option 1.
    EXPECT_FALSE(config.is_enum_choice_disabled(1, 2));
    EXPECT_EQ(config.get_option_note(2), "note");
    EXPECT_EQ(config.get_option_by_id("C").description, "new text");
}

// EXPECT_EXIT runs its statement in a child process, so the exit does not end the test run. The
// last argument is a pattern searched for in what the child wrote to stderr.
TEST(ModConfigDeathTest, MisuseByTheHostIsFatal) {
    const auto fresh = [] {
        Config config;
        config.add_bool_option("b", "B", "", false, false);
        return config;
    };
    EXPECT_EXIT(
        {
            Config config = fresh();
            config.loaded = true;
            config.add_bool_option("c", "C", "", false, false);
        },
        ::testing::ExitedWithCode(1), "Cannot add options after config has been loaded.");
    // The type field decides here, not the data: None is refused although BoolOptionData is
    // supplied.
    EXPECT_EXIT(fresh().add_option(OptionDef{"n", "N", "", false, OptionType::None, BoolOptionData{}}),
                ::testing::ExitedWithCode(1), "Cannot add option with type None.");
    EXPECT_EXIT(fresh().add_option(OptionDef{"n", "N", "", false, static_cast<OptionType>(7), BoolOptionData{}}),
                ::testing::ExitedWithCode(1), "Unknown config option type.");
    // The keys differ only in case, which counts as a duplicate. The next check has distinct keys
    // but the same value 0 twice, and ends with the same message.
    EXPECT_EXIT(fresh().add_enum_option("e", "E", "", {{0, "Key", "Key"}, {1, "kEY", "kEY"}}, 0, false),
                ::testing::ExitedWithCode(1), "Duplicate enum option key or value.");
    EXPECT_EXIT(fresh().add_enum_option("e", "E", "", {{0, "a", "a"}, {0, "b", "b"}}, 0, false),
                ::testing::ExitedWithCode(1), "Duplicate enum option key or value.");
    // The choices get the values 0 and 1, so the default 2 names none of them.
    EXPECT_EXIT(fresh().add_enum_option("e", "E", "", choices({"a", "b"}), 2, false), ::testing::ExitedWithCode(1),
                "Default value must match to an option.");
}

}  // namespace
