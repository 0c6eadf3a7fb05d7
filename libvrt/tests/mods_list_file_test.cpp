/*
 * Covers reading, applying and writing the file that keeps the enabled mods, their order and the
 * latest game mode. Most tests open three mods, write a list by hand, apply it and compare the
 * context's order and enabled set. The rest call the read and write functions directly, up to
 * killing a process in the middle of writing. Mods must be opened before the list is applied,
 * since ids that are not opened are dropped.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "libvrt/src/mods/mods_list_file.h"
#include "libvrt/tests/support/mod_test_context.h"

namespace {

namespace fs = std::filesystem;
using namespace vrt::mods;
using namespace vorn::testing::mod_kit;
using nlohmann::json;
using Ids = std::unordered_set<std::string>;
using Order = std::vector<std::string>;

class ModsListFileTest : public vorn::testing::ModContextTest {
protected:
    // Mods a, b (enabled by default) and c (not), opened in this order.
    void open_abc() {
        add_folder_mod("a");
        add_folder_mod("b");
        add_folder_mod("c", {{"enabled_by_default", false}});
        // Clears what an earlier call opened, so that a test can call this repeatedly and start
        // from the same state.
        context->forget_opened_mods();
        // Opened one by one because the tests compare exact orders.
        for (const char* id : {"a", "b", "c"}) {
            std::string detail;
            ASSERT_EQ(context->open_mod_path(mods_folder / id, detail, {}, true), 0) << detail;
        }
    }
    void write_list(const std::string& text) { write_text(list_path, text); }
};

TEST_F(ModsListFileTest, WithoutAFileDefaultsApply) {
    open_abc();
    context->apply_mods_list_file();
    EXPECT_EQ(order(), (Order{"a", "b", "c"}));
    EXPECT_EQ(context->enabled_mods, (Ids{"a", "b"}));
    EXPECT_EQ(context->latest_game_mode(), "");
    // Applying defaults must not create the file.
    EXPECT_FALSE(fs::exists(list_path));
}

TEST_F(ModsListFileTest, ListedModsFollowTheUnlistedOnesInTheFilesOrder) {
    open_abc();
    // "c" is not in the order and goes first. "ghost" is not opened and is dropped from both
    // lists. "b" appears twice and its last place counts, which gives c, a, b.
    write_list(R"({"mod_order": ["b", "ghost", "a", "b"], "enabled_mods": ["c", "ghost"],
                   "latest_game_mode": "story"})");
    context->apply_mods_list_file();
    EXPECT_EQ(order(), (Order{"c", "a", "b"}));
    // a and b are listed but not enabled: their defaults do not apply.
    EXPECT_EQ(context->enabled_mods, Ids{"c"});
    EXPECT_EQ(context->latest_game_mode(), "story");
    EXPECT_EQ(context->mod_order_position_by_id("c"), 0u);
}

// One wrong element discards its whole key, so ["c", 5] does not enable "c" and the defaults
// apply. A game mode of the wrong type resets the mode to empty, whereas a missing key or an
// unusable document keeps the old one.
TEST_F(ModsListFileTest, KeysOfTheWrongTypeAreSkipped) {
    struct Case {
        std::string text;
        Ids enabled;
        Order order;
        std::string mode;
    };
    const Case cases[] = {
        {R"({"enabled_mods": ["c", 5]})", {"a", "b"}, {"a", "b", "c"}, "kept"},
        {R"({"enabled_mods": "c", "mod_order": ["c", 1]})", {"a", "b"}, {"a", "b", "c"}, "kept"},
        {R"({"latest_game_mode": 3})", {"a", "b"}, {"a", "b", "c"}, ""},
        {R"([1, 2, 3])", {"a", "b"}, {"a", "b", "c"}, "kept"},
        {R"({"mod_order": ["c"]} trailing)", {"a", "b"}, {"a", "b", "c"}, "kept"},
    };
    for (const Case& c : cases) {
        // Undoes what the previous case applied.
        open_abc();
        context->latest_game_mode_id = "kept";
        write_list(c.text);
        context->apply_mods_list_file();
        EXPECT_EQ(context->enabled_mods, c.enabled) << c.text;
        EXPECT_EQ(order(), c.order) << c.text;
        EXPECT_EQ(context->latest_game_mode(), c.mode) << c.text;
    }
}

TEST_F(ModsListFileTest, TheBackupServesWhenTheFileIsCorrupt) {
    open_abc();
    write_list("{\"enabled_mods\": [\"c\"");
    // All three ids are in the order, so the defaults of "a" and "b" do not apply and only "c" is
    // enabled.
    write_text(list_path.string() + ".bak", R"({"enabled_mods": ["c"], "mod_order": ["a", "b", "c"]})");
    context->apply_mods_list_file();
    EXPECT_EQ(context->enabled_mods, Ids{"c"});
}

TEST_F(ModsListFileTest, WritesTheExactTextForm) {
    ASSERT_TRUE(write_mods_list_file(list_path, "", {}, {}));
    // Four spaces of indent, keys in alphabetical order and no newline at the end.
    EXPECT_EQ(read_text(list_path),
              "{\n    \"enabled_mods\": [],\n    \"latest_game_mode\": \"\",\n    \"mod_order\": []\n}");
    // The valid UTF-8 name is written unescaped, while the stray byte FF becomes the replacement
    // character EF BF BD instead of failing the write.
    ASSERT_TRUE(write_mods_list_file(list_path, "caf\xC3\xA9", {"a"}, {"a", "b\xFF"}));
    EXPECT_EQ(read_text(list_path),
              "{\n    \"enabled_mods\": [\n        \"a\"\n    ],\n    \"latest_game_mode\": \"caf\xC3\xA9\",\n"
              "    \"mod_order\": [\n        \"a\",\n        \"b\xEF\xBF\xBD\"\n    ]\n}");
    // The second write keeps the previous file as the backup. Only the first text had empty lists,
    // so "[]" identifies it.
    EXPECT_NE(read_text(list_path.string() + ".bak").find("[]"), std::string::npos);
    std::string mode;
    Ids enabled;
    Order listed;
    EXPECT_TRUE(read_mods_list_file(list_path, mode, enabled, listed));
    EXPECT_EQ(mode, "caf\xC3\xA9");
    EXPECT_EQ(enabled, Ids{"a"});
}

TEST_F(ModsListFileTest, AFailedWriteLeavesTheFile) {
    ASSERT_TRUE(write_mods_list_file(list_path, "first", {}, {}));
    const std::string first = read_text(list_path);
    fs::create_directories(list_path.string() + ".temp");  // the temporary file cannot be made
    // New text goes to the temporary path first, so a failure there is reported before the list
    // itself is touched.
    EXPECT_FALSE(write_mods_list_file(list_path, "second", {}, {}));
    EXPECT_EQ(read_text(list_path), first);
    std::string mode;
    Ids enabled;
    Order listed;
    EXPECT_FALSE(read_mods_list_file(storage / "missing.json", mode, enabled, listed));
}

TEST_F(ModsListFileTest, AKilledWriterLeavesTheOldOrTheNewFile) {
    // A long list stretches each write, which makes it likelier that the kill lands inside one.
    Order long_order;
    for (int i = 0; i < 20000; ++i) {
        long_order.push_back("mod_" + std::to_string(i));
    }
    // The fixed seed gives the same delays on each run.
    std::mt19937 rng(7);
    constexpr int rounds = 30;
    int checked = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round starts without a file: one that is there afterwards was
        // written by this round's writer.
        fs::remove(list_path);
        // The child sends one byte through this pipe to report that its first write is done.
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(started[0]);
            // Endless on purpose: the child must never return into the test framework and ends
            // only by the kill.
            for (int i = 0;; ++i) {
                write_mods_list_file(list_path, std::to_string(i % 2), {}, long_order);
                if (i == 0) {
                    const char byte = 1;
                    (void)!::write(started[1], &byte, 1);
                }
            }
        }
        ::close(started[1]);
        // The kill lands somewhere in a later write once the first is done.
        pollfd first_written{started[0], POLLIN, 0};
        // Waits at most a minute, so a child that never reports cannot hang the test.
        const bool writing = ::poll(&first_written, 1, 60000) == 1;
        ::close(started[0]);
        if (writing) {
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // Such a round proves nothing, so it is not counted. The minimum of 20 at the end keeps
        // skipped rounds from emptying the test.
        if (!writing || !fs::exists(list_path)) {
            continue;
        }
        ++checked;
        const json document = json::parse(read_text(list_path), nullptr, false);
        // Parsing without exceptions marks a torn file as discarded, which is the failure looked
        // for here.
        ASSERT_FALSE(document.is_discarded()) << "round " << round;
        EXPECT_EQ(document.at("mod_order").size(), long_order.size());
        const std::string mode = document.at("latest_game_mode");
        // The writer alternates between the two modes, and either is a complete file.
        EXPECT_TRUE(mode == "0" || mode == "1");
    }
    EXPECT_GE(checked, 20) << "of " << rounds << " rounds checked a file";
}

}  // namespace
