// The configuration keys read through the table: on/off forms, the fallbacks
// the application relies on, and one row per key.
#include "shell/setting_table.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorn::shell {
namespace {

Settings given(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "vorn-app");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    Settings settings;
    settings.parse_command_line(static_cast<int>(argv.size()), argv.data());
    return settings;
}

TEST(SettingTable, OnOffIsOnOnlyForTheNumberOne) {
    struct Case {
        std::optional<std::string> value;  // absent: not given
        bool haptics;                      // fallback on
        bool touch_pad;                    // fallback off
    };
    const Case cases[] = {
        {"1", true, true},         {"1.0", true, true},       {"1e0", true, true},    {" 1", true, true},
        {"0x1", true, true},       {"0", false, false},       {"2", false, false},    {"-1", false, false},
        {"0.999", false, false},   {"nan", false, false},     {"yes", true, false},   {"true", true, false},
        {"on", true, false},       {"1 ", true, false},       {"", true, false},      {std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : "absent");
        const Settings settings = c.value ? given({"--config=vorn.haptics=" + *c.value,
                                                   "--config=vorn.touch_pad=" + *c.value})
                                          : Settings();
        EXPECT_EQ(read_on_off(settings, Setting::haptics), c.haptics);
        EXPECT_EQ(read_on_off(settings, Setting::touch_pad), c.touch_pad);
    }
}

TEST(SettingTable, FallbacksOfKeysNotGiven) {
    const Settings none;
    EXPECT_EQ(read_text(none, Setting::audio_backend), "aaudio");
    EXPECT_EQ(read_text(none, Setting::rom), "");
    EXPECT_EQ(read_number(none, Setting::display_width), 960);
    EXPECT_EQ(read_number(none, Setting::display_height), 720);
    EXPECT_EQ(read_number(none, Setting::seconds), 0);
    EXPECT_TRUE(read_on_off(none, Setting::direct_mouse));
    EXPECT_TRUE(read_on_off(none, Setting::direct_touch));
    EXPECT_FALSE(read_on_off(none, Setting::bundled_rom));
    EXPECT_EQ(read_count(none, Setting::trace_to), 0u);
}

TEST(SettingTable, GivenValuesReplaceFallbacks) {
    const Settings settings = given({"--config=vorn.audio_backend=", "--config=display.width=1920x",
                                     "--config=display.height=0x438", "--config=vorn.trace_to=1e30",
                                     "--config=vorn.audio_trace_from=12.9", "--config=vorn.seconds=2.5"});
    EXPECT_EQ(read_text(settings, Setting::audio_backend), "");
    EXPECT_EQ(read_number(settings, Setting::display_width), 960);
    EXPECT_EQ(read_number(settings, Setting::display_height), 1080);
    EXPECT_EQ(read_count(settings, Setting::trace_to), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(read_count(settings, Setting::audio_trace_from), 12u);
    EXPECT_EQ(read_number(settings, Setting::seconds), 2.5);
}

TEST(SettingTable, EveryKeyHasOneRow) {
    std::set<std::string> keys;
    for (const SettingRow& row : setting_table) {
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        EXPECT_TRUE(std::string(row.key).starts_with("vorn.") || std::string(row.key).starts_with("display."))
            << row.key;
    }
    EXPECT_EQ(keys.size(), 28u);
}

}  // namespace
}  // namespace vorn::shell
