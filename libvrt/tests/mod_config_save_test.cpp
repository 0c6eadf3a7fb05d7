// The config-save thread, with a short quiet period. Every wait is for a
// file to appear; "nothing more was written" is checked after several
// further quiet periods, by the absence of a ".bak" (a second write of a
// file keeps the first as its backup). A burst of requests that a busy
// machine held up for longer than the quiet period says nothing about how
// the period folds it: the test skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "libvrt/tests/support/mod_test_context.h"
#include "testing/kit/burst_time.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace vorn::testing::mod_kit;
using nlohmann::json;

constexpr auto quiet = 150ms;
constexpr auto held_up = "the requests were held up too long to say anything about the quiet period";

// Waits as long as only a stuck save thread takes (each write flushes the file).
bool wait_for_file(const fs::path& path, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

fs::path backup_of(const fs::path& path) { return path.string() + ".bak"; }

const json level_option = {{"config_schema",
                            {{"options", {{{"id", "level"}, {"name", "Level"}, {"type", "Number"}, {"precision", 1}}}}}}};

class ModConfigSaveTest : public vorn::testing::ModContextTest {
protected:
    explicit ModConfigSaveTest(std::chrono::milliseconds quiet_period = quiet) : ModContextTest(quiet_period) {}
    void SetUp() override {
        add_folder_mod("one", level_option);
        add_folder_mod("two", level_option);
        ASSERT_TRUE(scan().empty());
        for (const char* id : {"one", "two"}) {
            context->config_of(id)->on_saved = [this] { ++saves; };
        }
    }
    fs::path settings_of(const std::string& id) const { return storage / "mod_config" / (id + ".json"); }
    double stored_level(const std::string& id) const {
        return json::parse(read_text(settings_of(id))).at("storage").at("level").get<double>();
    }

    std::atomic<int> saves{0};
};

TEST_F(ModConfigSaveTest, ABurstOfChangesGivesOneWrite) {
    const auto took = vorn::testing::burst_time([&] {
        for (int i = 1; i <= 10; ++i) {
            context->write_config_value(index_of("one"), "level", static_cast<double>(i));
        }
    });
    if (took > quiet) GTEST_SKIP() << held_up;
    ASSERT_TRUE(wait_for_file(settings_of("one")));
    std::this_thread::sleep_for(4 * quiet);
    EXPECT_EQ(stored_level("one"), 10.0);
    EXPECT_FALSE(fs::exists(backup_of(settings_of("one"))));
    EXPECT_EQ(saves.load(), 1);
    EXPECT_FALSE(fs::exists(list_path));  // no list request came
}

TEST_F(ModConfigSaveTest, TwoModsAreWrittenOnceEach) {
    context->write_config_value_by_id("one", "level", 1.5);
    context->write_config_value_by_id("two", "level", 2.5);
    context->write_config_value_by_id("nobody", "level", 3.0);
    context->write_config_value(context->opened_mod_count(), "level", 4.0);
    ASSERT_TRUE(wait_for_file(settings_of("two")));
    ASSERT_TRUE(wait_for_file(settings_of("one")));
    std::this_thread::sleep_for(4 * quiet);
    EXPECT_EQ(stored_level("one"), 1.5);
    EXPECT_EQ(stored_level("two"), 2.5);
    EXPECT_EQ(saves.load(), 2);
    EXPECT_FALSE(fs::exists(list_path));
    EXPECT_FALSE(fs::exists(settings_of("nobody")));
}

TEST_F(ModConfigSaveTest, AGameModeAndAnEnableGiveOneListWrite) {
    const auto took = vorn::testing::burst_time([&] {
        context->set_latest_game_mode("story");
        context->set_mod_enabled("two", false, true);
    });
    if (took > quiet) GTEST_SKIP() << held_up;
    ASSERT_TRUE(wait_for_file(list_path));
    std::this_thread::sleep_for(4 * quiet);
    EXPECT_FALSE(fs::exists(backup_of(list_path)));
    const json document = json::parse(read_text(list_path));
    EXPECT_EQ(document.at("latest_game_mode"), "story");
    EXPECT_EQ(document.at("enabled_mods"), json::array({"one"}));
    EXPECT_EQ(document.at("mod_order").size(), 2u);
    EXPECT_EQ(saves.load(), 0);
}

// A quiet period long enough for a rescan to come in before it ends.
class ModConfigSaveRescanTest : public ModConfigSaveTest {
protected:
    ModConfigSaveRescanTest() : ModConfigSaveTest(1000ms) {}
};

TEST_F(ModConfigSaveRescanTest, AModRemovedByARescanIsSkipped) {
    context->write_config_value(index_of("one"), "level", 9.0);
    fs::remove_all(mods_folder / "one");
    scan();
    context->write_config_value(index_of("two"), "level", 2.0);
    ASSERT_TRUE(wait_for_file(settings_of("two")));
    EXPECT_FALSE(fs::exists(settings_of("one")));
}

// Requests that keep coming, each well within the quiet period of the one
// before, for several quiet periods in all: one write, after the last.
TEST_F(ModConfigSaveRescanTest, EachRequestRestartsTheQuietPeriod) {
    constexpr auto period = 1000ms;
    constexpr int requests = 12;
    auto last = std::chrono::steady_clock::now();
    auto longest_gap = std::chrono::steady_clock::duration::zero();
    for (int i = 1; i <= requests; ++i) {
        context->write_config_value(index_of("one"), "level", static_cast<double>(i));
        const auto now = std::chrono::steady_clock::now();
        longest_gap = std::max(longest_gap, now - last);
        last = now;
        std::this_thread::sleep_for(period / 4);
    }
    if (longest_gap > period / 2) GTEST_SKIP() << held_up;
    ASSERT_TRUE(wait_for_file(settings_of("one")));
    std::this_thread::sleep_for(2 * period);
    EXPECT_EQ(stored_level("one"), static_cast<double>(requests));
    EXPECT_EQ(saves.load(), 1);
    EXPECT_FALSE(fs::exists(backup_of(settings_of("one"))));
}

TEST_F(ModConfigSaveTest, EndingWritesWhatWasCollected) {
    context->write_config_value(index_of("one"), "level", 7.0);
    context->set_latest_game_mode("last");
    context.reset();  // well within the quiet period
    EXPECT_EQ(stored_level("one"), 7.0);
    EXPECT_EQ(json::parse(read_text(list_path)).at("latest_game_mode"), "last");
}

TEST_F(ModConfigSaveTest, NoListWriteBetweenAScanAndItsApply) {
    write_text(list_path, R"({"enabled_mods": ["one"], "mod_order": ["two", "one"], "latest_game_mode": "old"})");
    const std::string before = read_text(list_path);
    const auto took = vorn::testing::burst_time([&] {
        context->set_latest_game_mode("new");
        context->discover_mods(mods_folder);  // the scan; its apply comes later
    });
    if (took > quiet) GTEST_SKIP() << held_up;
    std::this_thread::sleep_for(4 * quiet);
    EXPECT_EQ(read_text(list_path), before);
    EXPECT_FALSE(fs::exists(backup_of(list_path)));
    context->apply_mods_list_file();
    ASSERT_TRUE(wait_for_file(backup_of(list_path)));
    const json document = json::parse(read_text(list_path));
    EXPECT_EQ(document.at("enabled_mods"), json::array({"one"}));
    EXPECT_EQ(document.at("mod_order"), json::array({"two", "one"}));
    EXPECT_EQ(document.at("latest_game_mode"), "old");  // the file's mode replaces the one stored before the scan
}

TEST(ModConfigSaveStartTest, NoListWriteBeforeTheFirstApply) {
    vorn::testing::mod_kit::ScratchFolder scratch;
    const fs::path list = scratch.path() / "mods.json";
    write_text(list, R"({"enabled_mods": ["kept"]})");
    {
        vrt::mods::ModContext context(20ms);
        context.set_mods_list_path(list);
        context.set_latest_game_mode("started before the scan");
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(read_text(list), R"({"enabled_mods": ["kept"]})");
}

}  // namespace
