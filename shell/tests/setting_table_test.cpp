// The configuration keys read through the table: on/off forms, the fallbacks
// the application relies on, ranges, one row per key, and the README's
// options table against the rows.
#include "files/files.h"
#include "shell/setting_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shell/tests/support/input_rig.h"
#include "shell/tests/support/touch_rig.h"
#include "testing/build_paths.h"

namespace vorn::shell {
namespace {

// Settings are built from a command line, as at a program start, and read back through the typed
// readers of the setting table, which fall back to the row's value when a key is absent or its
// text does not fit. given() puts a program name at index 0 because options are looked for from
// index 1 on. Later tests walk the table itself: its number ranges are probed at their ends, and
// the README's options are parsed and matched with the rows, so a change to the table usually
// needs a matching change here or in the README.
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
    // The two keys have opposite fallbacks, which separates "read as off" from "not readable". "2"
    // and "nan" are numbers other than 1 and turn both off; "yes" and "1 " are not numbers, so
    // each key keeps its fallback: haptics on, touch_pad off. A blank before the number is
    // accepted, one after it is not.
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
    // "1920x" has text after the number, so the width stays 960. 0x438 is 4 * 256 + 3 * 16 + 8 =
    // 1080. As counts, 1e30 is capped at the largest 64-bit value and 12.9 loses its fraction. An
    // empty text is still a given value and replaces "aaudio".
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
        // insert() reports false for a key that is already there, which is how a second row for
        // the same key is found.
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        EXPECT_TRUE(std::string(row.key).starts_with("vorn.") || std::string(row.key).starts_with("display."))
            << row.key;
    }
    // Adding or removing a row means changing this number too.
    EXPECT_EQ(keys.size(), 28u);
}

// Gives a null pointer for an unknown key; callers must check it before using the row.
const SettingRow* row_of(const std::string& key) {
    for (const SettingRow& row : setting_table) {
        if (key == row.key) return &row;
    }
    return nullptr;
}

// The number keys read as the application reads them (a key is a constant
// there); nothing for a row this does not know, which fails the walk below.
std::optional<double> read_number_key(const Settings& settings, Setting setting) {
    // A new number row needs its own case here, or the walk below stops at its has_value() check.
    switch (setting) {
        case Setting::seconds: return read_number(settings, Setting::seconds);
        case Setting::pause_at: return read_number(settings, Setting::pause_at);
        case Setting::resume_at: return read_number(settings, Setting::resume_at);
        case Setting::display_width: return read_number(settings, Setting::display_width);
        case Setting::display_height: return read_number(settings, Setting::display_height);
        default: return std::nullopt;
    }
}

// Values just outside a number's range, and not-a-number, read as the
// fallback; the ends themselves are kept.
TEST(SettingTable, ANumberOutsideItsRangeReadsAsTheFallback) {
    // Counts the finite ends tried, so the test cannot pass by finding no number rows or only
    // unbounded ones.
    int ends = 0;
    for (const SettingRow& row : setting_table) {
        if (row.kind != SettingKind::number) continue;
        SCOPED_TRACE(row.key);
        // Seventeen significant digits bring a double back exactly. With fewer, a value one step
        // outside the range could be rounded onto the end itself and be accepted.
        auto read = [&](double value) {
            return read_number_key(given({fmt::format("--config={}={:.17g}", row.key, value)}), row.setting);
        };
        const double fallback = row.fallback.number;
        ASSERT_TRUE(read(fallback).has_value()) << "a number key the test does not read";
        EXPECT_EQ(read(std::numeric_limits<double>::quiet_NaN()), fallback);
        for (const double end : {row.range.low, row.range.high}) {
            // An infinite end has no value beyond it to try.
            if (!std::isfinite(end)) continue;
            ++ends;
            EXPECT_EQ(read(end), end);
            // The nearest double on the far side: downward from the low end, upward from the high
            // one.
            const double outside = std::nextafter(end, end == row.range.low ? -INFINITY : INFINITY);
            EXPECT_EQ(read(outside), fallback) << outside;
        }
    }
    EXPECT_GE(ends, 5);
}

// A reader gets the fallback too: a touch surface of no size places the
// on-screen stick as the default surface does.
TEST(SettingTable, TheStickReaderTakesTheDefaultSurfaceForAnOutOfRangeOne) {
    // The first surface gives no keys at all and sets the expected behaviour; the other two hold a
    // zero, a negative, a not-a-number and a fraction too small to be a size.
    for (const char* surface : {"", "display.width=0\ndisplay.height=-720", "display.width=nan\ndisplay.height=0.5"}) {
        SCOPED_TRACE(surface);
        testing::InputRig rig(surface);
        rig.model.pad.visible = true;
        rig.model.pad.gamepads.clear();
        rig.model.pad.player = 1;
        // The geometry is asked for at 960 by 720, the fallback size, so the touch is level with
        // the stick's centre only if the frame uses that size too. At x 960 it is far enough right
        // for the stick to read a full 1.
        const double stick_y = rig.model.pad.control_geometry("stick", 960, 720).centre_y;
        rig.model.pad.touches["9"] = {"stick", 960, stick_y};  // far right of the stick
        rig.frame(testing::running_view(10));
        ASSERT_FALSE(rig.native.port_calls(1).empty());
        EXPECT_EQ(rig.native.port_calls(1).back().stick_x, 1);
    }
}

// The rows of the README's options table: the keys of the first cell and
// the effect text of the second.
std::vector<std::pair<std::vector<std::string>, std::string>> readme_options() {
    const std::string readme =
        files::read_text(std::filesystem::path(vorn::build_paths::test_source_dir()) / ".." / ".." / "README.md",
                         files::MiB);
    std::vector<std::pair<std::vector<std::string>, std::string>> rows;
    // If the heading is gone, find() gives npos and substr() throws, so a renamed section fails
    // the test instead of yielding no rows.
    std::istringstream lines(readme.substr(readme.find("### Options")));
    std::string line;
    // Only lines whose first cell starts with a backtick match, which leaves out the table's
    // header and its separator line.
    const std::regex row_pattern(R"(^\| (`[^|]*) \| (.*) \|$)");
    const std::regex key_pattern("`([a-z_.]+)`");
    while (std::getline(lines, line)) {
        // The next heading ends the section. The first line read is the options heading itself,
        // hence the exception for it.
        if (line.starts_with("#") && !line.starts_with("### Options")) break;
        std::smatch row;
        if (!std::regex_match(line, row, row_pattern)) continue;
        std::vector<std::string> keys;
        // The cell needs a string of its own that outlives the loop, because the regex iterator
        // points into it.
        const std::string cell = row[1];
        for (auto k = std::sregex_iterator(cell.begin(), cell.end(), key_pattern); k != std::sregex_iterator(); ++k) {
            keys.push_back((*k)[1]);
        }
        rows.emplace_back(keys, row[2]);
    }
    return rows;
}

// Every key the README lists is a row, with the meaning the README gives
// it: "1: ..." and "0: ..." name the value that changes an on/off default,
// "above 0: ..." a number that is off by default, a path, folder or example
// word a text, seconds a number, a window of fields two counts after the
// folder; "the same for" repeats the kinds of the row above.
TEST(SettingTable, EveryReadmeOptionIsARowWithTheReadmesMeaning) {
    const auto rows = readme_options();
    // Guards against a README whose layout changed so that few or no rows are recognised; the loop
    // would then check next to nothing.
    ASSERT_GE(rows.size(), 15u);
    std::vector<SettingKind> previous;
    size_t keys_seen = 0;
    for (const auto& option : rows) {
        const std::vector<std::string>& keys = option.first;
        const std::string& effect = option.second;
        SCOPED_TRACE(effect);
        ASSERT_FALSE(keys.empty());
        std::vector<const SettingRow*> found;
        for (const std::string& key : keys) {
            found.push_back(row_of(key));
            // Stops the test here, since the kind checks below dereference every entry of found.
            ASSERT_NE(found.back(), nullptr) << key << " is not in the table";
        }
        keys_seen += keys.size();
        bool checked = false;
        auto expect_kind = [&](size_t index, SettingKind kind) {
            EXPECT_EQ(found[index]->kind, kind) << keys[index];
            checked = true;
        };
        for (const char* value : {"0: ", "1: "}) {
            if (!effect.starts_with(value)) continue;
            for (size_t k = 0; k < keys.size(); ++k) {
                expect_kind(k, SettingKind::on_off);
                // The digit in the README is the value that changes the default, so the fallback
                // must differ from it: "0: " expects a fallback other than 0, "1: " one other than
                // 1.
                EXPECT_NE(found[k]->fallback.number, value[0] - '0') << keys[k];
            }
        }
        if (effect.starts_with("above 0: ")) {
            for (size_t k = 0; k < keys.size(); ++k) {
                expect_kind(k, SettingKind::number);
                EXPECT_LE(found[k]->fallback.number, 0) << keys[k];
                // Off by default is not enough; the range must also accept a value above 0, or the
                // option could never be turned on.
                EXPECT_TRUE(found[k]->range.holds(1)) << keys[k];
            }
        }
        for (const char* word : {"path", "folder", "for example `", "manifest"}) {
            if (effect.find(word) != std::string::npos) {
                // Only the first key is the text here, because a folder may be followed by the two
                // counts of its window.
                expect_kind(0, SettingKind::text);
                EXPECT_EQ(found[0]->fallback.text, "") << keys[0];
            }
        }
        // Rows starting with "above 0: " had their kind checked above, so they are left out even
        // if they speak of seconds.
        if (effect.find("seconds") != std::string::npos && !effect.starts_with("above 0: ")) {
            for (size_t k = 0; k < keys.size(); ++k) expect_kind(k, SettingKind::number);
        }
        if (effect.find("window of VI fields") != std::string::npos) {
            for (size_t k = 1; k < keys.size(); ++k) expect_kind(k, SettingKind::count);
        }
        if (effect.starts_with("the same for")) {
            // Must hold before previous is indexed. It also fails if such a row comes first, as
            // previous is then empty.
            ASSERT_EQ(keys.size(), previous.size());
            for (size_t k = 0; k < keys.size(); ++k) expect_kind(k, previous[k]);
        }
        // A README row in wording that none of the rules recognises fails here, so new phrasing
        // needs a new rule.
        EXPECT_TRUE(checked) << "no meaning of this row is checked";
        // Replaced after every row, including a "the same for" row, so several of those in
        // succession still compare with the right kinds.
        previous.clear();
        for (const SettingRow* row : found) previous.push_back(row->kind);
    }
    EXPECT_GE(keys_seen, 22u);
}

}  // namespace
}  // namespace vorn::shell
