/*
 * Writes configs to JSON files in a scratch folder and loads them back, checking the file text,
 * the stored form of values and the state of the config afterwards. The fixture points the
 * library's storage folder at the scratch folder before each test; a test then writes a document
 * by hand or with save_storage and loads it with parse_mod_config_storage. A document that parses
 * but does not fit is refused without touching the values, while a file that does not open or
 * parse gives way to its ".bak". The last two tests put the same path under mutated input and
 * under a writer process killed at work.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "libvrt/src/game_registry.h"
#include "libvrt/src/mod_services.h"
#include "libvrt/src/mods/config/config_storage.h"
#include "libvrt/src/mods/config/json_file.h"
#include "testing/kit/fuzz_kit.h"
#include "testing/mod_kit/json_mutation.h"
#include "testing/mod_kit/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace vrt::config;
using nlohmann::json;
using vorn::testing::mod_kit::read_text;
using vorn::testing::mod_kit::write_text;

// A storage folder with its "mod_config" and the application version 0.2.0.
class ModConfigStorageTest : public ::testing::Test {
protected:
    // The member initialisers of scratch and folder run before this body, so both paths are ready
    // here although they are declared further down. The version set here is the one that turns up
    // as "vrt_version" in saved files.
    ModConfigStorageTest() {
        vrt::set_storage_folder(scratch.path());
        fs::create_directories(folder);
        vrt::set_project_version({0, 2, 0, ""});
    }

    // enabled (Bool), volume (Number 0-100, precision 0), mode (Enum Fast 0,
    // Slow 1), for the mod "m" at version 1.0.0.
    static Config example_config(const std::string& id = "m") {
        // The volume default of 50 lets tests tell a default from a loaded number. Saving needs
        // the id, since the file is named after it.
        Config config;
        config.add_bool_option("enabled", "Enabled", "", false, false);
        config.add_number_option("volume", "Volume", "", 0, 100, 1, 0, false, 50.0, false);
        config.add_enum_option("mode", "Mode", "", {{0, "Fast", "Fast"}, {1, "Slow", "Slow"}}, 0, false);
        config.set_id(id);
        config.set_mod_version("1.0.0");
        return config;
    }

    // The path a mod's document is expected at; its backup adds ".bak" to this name.
    fs::path file(const std::string& id = "m") const { return folder / (id + ".json"); }

    // The storage argument is pasted in as raw JSON, so a test can pass an array or another wrong
    // kind. The text has no "vrt_version", which loading does not require.
    static std::string document_text(const std::string& mod_id, const std::string& storage) {
        return R"({"mod_id": ")" + mod_id + R"(", "mod_version": "1.0.0", "storage": )" + storage + "}";
    }

    vorn::testing::mod_kit::ScratchFolder scratch;
    // Built from scratch, so it must stay declared after it: members are initialised in
    // declaration order.
    fs::path folder = scratch.path() / "mod_config";
};

// The object keys come out sorted, because nlohmann::json keeps them in an ordered map: "mode"
// precedes "volume" although it was added later.
TEST_F(ModConfigStorageTest, WritesTheDocumentInItsExactTextForm) {
    Config config = example_config();
    config.set_value("enabled", true);
    // Precision 0 stores a whole number by cutting, so 37.9 is written as 37.
    config.set_value("volume", 37.9);
    config.set_value("mode", uint32_t{1});
    ASSERT_TRUE(config.save_storage());
    EXPECT_EQ(read_text(file()),
              "{\n"
              "    \"mod_id\": \"m\",\n"
              "    \"mod_version\": \"1.0.0\",\n"
              "    \"storage\": {\n"
              "        \"enabled\": true,\n"
              "        \"mode\": \"Slow\",\n"
              "        \"volume\": 37\n"
              "    },\n"
              "    \"vrt_version\": \"0.2.0\"\n"
              "}");
    // A finished save must leave no ".temp" file beside the document.
    EXPECT_FALSE(fs::exists(file().string() + ".temp"));
}

// Checks build_values_object one value at a time. With precision 0 a number is cut toward zero and
// clamped to the int32_t range, so -2.7 gives -2 and 1e12 gives 2147483647, while NaN gives 0. A
// value of the wrong type is replaced by the option's default, but an enum number without a choice
// is left out.
TEST_F(ModConfigStorageTest, StoredFormOfEachValue) {
    struct Case {
        OptionType type;
        int32_t precision;
        OptionValue value;
        json stored;  // null: left out
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {OptionType::Number, 2, 0.5, 0.5},
        {OptionType::Number, 0, -2.7, -2},
        {OptionType::Number, 0, 1e12, INT32_MAX},
        {OptionType::Number, 0, -1e300, INT32_MIN},
        {OptionType::Number, 0, nan, 0},
        {OptionType::Number, 1, std::string("text"), 3.0},        // wrong type: the default
        {OptionType::Bool, 0, 3.0, false},                         // wrong type: the default
        {OptionType::Enum, 0, uint32_t{7}, nullptr},               // no such choice: left out
        {OptionType::Enum, 0, true, "Fast"},                       // wrong type: the default
        {OptionType::String, 0, std::string("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        Config config;
        switch (c.type) {
            case OptionType::Number:
                // The range 0 to 1 does not limit what is stored, as the case -2.7 shows. The
                // default 3.0 is what the wrongly typed number case expects.
                config.add_number_option("o", "O", "", 0, 1, 1, c.precision, false, 3.0, false);
                break;
            case OptionType::Bool:
                config.add_bool_option("o", "O", "", false, false);
                break;
            case OptionType::Enum:
                config.add_enum_option("o", "O", "", {{0, "Fast", "Fast"}}, 0, false);
                break;
            default:
                config.add_string_option("o", "O", "", "", false);
                break;
        }
        // set_value does no type check, which is how a wrongly typed value gets as far as the
        // writer.
        config.set_value("o", c.value);
        const json values = build_values_object(config);
        // Null can serve as the mark for "left out" because none of the cases expects a stored
        // null.
        if (c.stored.is_null()) {
            EXPECT_FALSE(values.contains("o")) << values.dump();
        } else {
            EXPECT_EQ(values.at("o"), c.stored) << values.dump();
            // nlohmann::json treats 3 and 3.0 as equal, so the type is compared as well to tell an
            // integer from a floating-point number.
            EXPECT_EQ(values.at("o").type(), c.stored.type()) << values.dump();
        }
    }
}

// The byte FF can never occur in UTF-8, and dump() throws on it by default. The saved text must
// hold the replacement character U+FFFD, the bytes EF BF BD, in its place.
TEST_F(ModConfigStorageTest, InvalidUtf8InAValueIsReplacedNotThrown) {
    Config config = example_config();
    config.add_string_option("title", "Title", "", "", false);
    config.set_value("title", std::string("a\xFFz"));
    ASSERT_TRUE(config.save_storage());
    EXPECT_NE(read_text(file()).find("\"title\": \"a\xEF\xBF\xBDz\""), std::string::npos);
}

// Each stored member is converted on its own: one bad value falls back to its default and the rest
// of the document still loads.
TEST_F(ModConfigStorageTest, ReadingConvertsEachValueOrFallsBackToTheDefault) {
    struct Case {
        const char* stored_mode;
        uint32_t mode;
    };
    // An enum is stored by key, compared without case. The number 1 is therefore no match for Slow
    // and gives the default 0, as do an unknown key and null.
    const Case cases[] = {{"\"sLoW\"", 1}, {"\"Medium\"", 0}, {"1", 0}, {"null", 0}};
    for (const Case& c : cases) {
        // "yes" is not a JSON boolean, so enabled keeps its default false, and "extra" names no
        // option and is ignored.
        write_text(file(), document_text("m", std::string(R"({"enabled": "yes", "volume": 12.5, "extra": 1, "mode": )") +
                                                  c.stored_mode + "}"));
        Config config = example_config();
        int loaded_calls = 0;
        config.on_loaded = [&] { ++loaded_calls; };
        std::vector<OptionChangeKind> volume_changes;
        // The value of enabled stays false, yet the callback is still called once with kind Load.
        // Loading reports a value even when old and new are equal, unlike a commit.
        config.set_change_callback("enabled", [&](const OptionValue& new_value, const OptionValue& old_value,
                                                  OptionChangeKind kind) {
            EXPECT_EQ(new_value, old_value);
            volume_changes.push_back(kind);
        });
        // Disables enabled while mode is 1, to show that loading evaluates the rules: only "sLoW"
        // makes disabled_options contain index 0.
        config.add_disabled_dependency("enabled", "mode", {uint32_t{1}});
        ASSERT_TRUE(parse_mod_config_storage("m", config)) << c.stored_mode;
        EXPECT_EQ(config.get_value("mode"), OptionValue(c.mode)) << c.stored_mode;
        // 12.5 is kept whole although the precision is 0; the cut happens on writing, not on
        // reading.
        EXPECT_EQ(config.get_value("volume"), OptionValue(12.5));
        EXPECT_EQ(config.get_value("enabled"), OptionValue(false));
        EXPECT_EQ(volume_changes, std::vector<OptionChangeKind>{OptionChangeKind::Load});
        EXPECT_EQ(config.disabled_options.contains(0), c.mode == 1);
        // Nothing is left queued after a load, even in the round where the rule has just disabled
        // an option.
        EXPECT_TRUE(config.option_updates.empty());
        EXPECT_TRUE(config.loaded);
        EXPECT_EQ(loaded_calls, 1);
    }
}

// All of these are well-formed JSON but have the wrong owner, the wrong shape or a missing member.
// Such a document is refused outright, and the load neither turns to the backup nor rewrites the
// file.
TEST_F(ModConfigStorageTest, AForeignOrBadDocumentIsRefusedAndLeftInPlace) {
    const std::string documents[] = {
        document_text("other", R"({"volume": 1})"),
        document_text("m", R"([1, 2])"),
        R"({"mod_id": 5, "storage": {}})",
        R"({"mod_id": "m"})",
        R"([{"mod_id": "m", "storage": {}}])",
    };
    for (const std::string& text : documents) {
        write_text(file(), text);
        write_text(file().string() + ".bak", document_text("m", R"({"volume": 99})"));
        Config config = example_config();
        // 70 is neither the default 50 nor the backup's 99, so finding it afterwards proves that
        // no value was reset or loaded.
        config.set_value("volume", 70.0);
        EXPECT_FALSE(parse_mod_config_storage("m", config)) << text;
        EXPECT_EQ(config.get_value("volume"), OptionValue(70.0)) << text;
        EXPECT_FALSE(config.loaded);
        EXPECT_EQ(read_text(file()), text);
    }
}

TEST_F(ModConfigStorageTest, TheBackupServesWhenTheFileDoesNotOpenOrParse) {
    const std::string backup = document_text("m", R"({"volume": 99})");
    // An empty file, a truncated document, plain text, and null for no file at all.
    const char* const mains[] = {"", "{\"mod_id\": \"m\", ", "not json", nullptr};
    for (const char* main : mains) {
        // Clears the file of the round before, which the null case would otherwise find.
        // fs::remove does not throw when there is nothing to remove.
        fs::remove(file());
        if (main != nullptr) {
            write_text(file(), main);
        }
        // Written anew each round, so no round depends on what an earlier load did with the
        // backup.
        write_text(file().string() + ".bak", backup);
        Config config = example_config();
        ASSERT_TRUE(parse_mod_config_storage("m", config));
        EXPECT_EQ(config.get_value("volume"), OptionValue(99.0)) << (main ? main : "no file");
    }
    // Only the first JSON value of a file counts.
    write_text(file(), document_text("m", R"({"volume": 3})") + " trailing text");
    Config config = example_config();
    ASSERT_TRUE(parse_mod_config_storage("m", config));
    EXPECT_EQ(config.get_value("volume"), OptionValue(3.0));
}

// Having no file counts as success for both kinds of config. The mod is marked loaded without a
// call of on_loaded and creates no file, while the host falls back to its defaults and writes them
// out.
TEST_F(ModConfigStorageTest, WithoutAnyFileAModWritesNothingAndAHostWritesItsDefaults) {
    Config mod = example_config();
    int loaded_calls = 0;
    mod.on_loaded = [&] { ++loaded_calls; };
    EXPECT_TRUE(parse_mod_config_storage("m", mod));
    EXPECT_TRUE(mod.loaded);
    EXPECT_EQ(loaded_calls, 0);
    EXPECT_TRUE(fs::is_empty(folder));

    Config host("Host settings", "host", true);
    host.add_percent_option("gain", "Gain", "", 25.0, false);
    host.set_value("gain", 30.0);
    EXPECT_TRUE(host.read_config_storage_file(nullptr));
    // A host stages its changes, so 30 was only a staged value; reading resets it to the default
    // 25.
    EXPECT_EQ(host.get_staged_value("gain"), OptionValue(25.0));
    // The host's file lies in the storage folder itself, not in "mod_config", and holds the bare
    // values without the "mod_id" envelope.
    EXPECT_EQ(read_text(scratch.path() / "host.json"), "{\n    \"gain\": 25\n}");
}

// Such an id does not make loading fail: it returns true, and only saving reports false. on_saved
// is called even then.
TEST_F(ModConfigStorageTest, IdsThatCannotNameAFileGetNoStorage) {
    // The literal after \x01 is split because a hex escape would swallow the b as another digit.
    // The explicit length 3 keeps the embedded zero byte, and C0 AF is an overlong, hence invalid,
    // UTF-8 form of the slash.
    const std::string ids[] = {"", ".", "..", "a/b", "a\\b", "a:b", "a\x01" "b", std::string("a\0b", 3), "\xFF",
                               "\xC0\xAF"};
    for (const std::string& id : ids) {
        EXPECT_FALSE(can_name_storage_file(id)) << id;
        Config config = example_config(id);
        if (id.empty()) {
            config.set_mod_version("1.0.0");
        }
        EXPECT_TRUE(parse_mod_config_storage(id, config));
        config.set_value("volume", 1.0);
        int saved_calls = 0;
        config.on_saved = [&] { ++saved_calls; };
        EXPECT_FALSE(config.save_storage());
        EXPECT_EQ(saved_calls, 1);
    }
    EXPECT_TRUE(fs::is_empty(folder));
    // The only entry is "mod_config", so ids such as "a/b" or ".." have put nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
    // Dots, spaces and non-ASCII letters are allowed; of the names made only of dots, "." and ".."
    // are refused but "..." passes.
    for (const char* id : {"m", "caf\xC3\xA9", "a.b", "...", "a b"}) {
        EXPECT_TRUE(can_name_storage_file(id)) << id;
    }
}

TEST_F(ModConfigStorageTest, OneBackupHoldsThePreviousDocument) {
    Config config = example_config();
    config.set_value("volume", 1.0);
    ASSERT_TRUE(config.save_storage());
    const std::string first = read_text(file());
    config.set_value("volume", 2.0);
    ASSERT_TRUE(config.save_storage());
    // The second save keeps the first document byte for byte as the backup.
    EXPECT_EQ(read_text(file().string() + ".bak"), first);
    EXPECT_NE(read_text(file()), first);
}

// A save rebuilds "storage" from the options the config has now and does not merge with the old
// file. So "retired" disappears, and title, which the file lacked, is written with its default.
TEST_F(ModConfigStorageTest, UnknownMembersAreDroppedAndNewOptionsGetDefaults) {
    write_text(file(), document_text("m", R"({"volume": 5, "retired": true})"));
    Config config = example_config();
    config.add_string_option("title", "Title", "", "untitled", false);
    ASSERT_TRUE(parse_mod_config_storage("m", config));
    ASSERT_TRUE(config.save_storage());
    const json stored = json::parse(read_text(file())).at("storage");
    EXPECT_FALSE(stored.contains("retired"));
    EXPECT_EQ(stored.at("volume"), 5);
    EXPECT_EQ(stored.at("title"), "untitled");
}

TEST_F(ModConfigStorageTest, SavingCommitsStagedValuesAndAFailedWriteStillReports) {
    Config config = example_config();
    config.stage_changes = true;
    // Staging is switched on by hand here, so the staged values start as a copy of the committed
    // ones and only volume differs afterwards.
    config.staged_values = config.values;
    config.set_value("volume", 8.0);
    int saved_calls = 0;
    config.on_saved = [&] { ++saved_calls; };
    ASSERT_TRUE(config.save_storage());
    EXPECT_EQ(config.get_value("volume"), OptionValue(8.0));
    EXPECT_FALSE(config.has_pending_changes());
    // Without its folder the document cannot be written, so the next save must return false.
    fs::remove_all(folder);
    EXPECT_FALSE(config.save_storage());
    // One call for the good save and one for the failed one, so on_saved does not mean that the
    // data reached the disk.
    EXPECT_EQ(saved_calls, 2);
}

// Functions registered under an option's id replace the usual conversion. The reader gets the raw
// JSON, so "loud" becomes 90 where a Number option would otherwise take its default 50; the writer
// then turns 90, being above 50, back into "loud".
TEST_F(ModConfigStorageTest, ReadersAndWritersOverrideTheTable) {
    write_text(file(), document_text("m", R"({"volume": "loud"})"));
    Config config = example_config();
    config.value_readers["volume"] = [](const json& stored) { return OptionValue(stored == "loud" ? 90.0 : 10.0); };
    // std::get throws if the variant holds another alternative, so this writer relies on the value
    // being a double.
    config.value_writers["volume"] = [](const OptionValue& value) { return json(std::get<double>(value) > 50 ? "loud" : "soft"); };
    ASSERT_TRUE(parse_mod_config_storage("m", config));
    EXPECT_EQ(config.get_value("volume"), OptionValue(90.0));
    EXPECT_EQ(build_values_object(config).at("volume"), "loud");
}

// Whatever the file holds, each option must end up with a value of its own type.
TEST_F(ModConfigStorageTest, FuzzedFilesGiveValuesOrDefaultsNeverACrash) {
    Config reference = example_config();
    reference.add_string_option("title", "Title", "", "t", false);
    // Slow is not the default, so the check after a refusal can tell an untouched mode from a
    // loaded one.
    reference.set_value("mode", uint32_t{1});
    const json original = reference.build_storage_json();
    const std::string original_text = json_file_text(original);
    vorn::testing::run_fuzz("storage file", [&](std::mt19937_64& rng) {
        // One random bit picks the damage: changes to the JSON tree, which still give a file that
        // parses, or changes to raw bytes, which may break the syntax itself.
        if ((rng() & 1) != 0) {
            json document = original;
            vorn::testing::mod_kit::mutate_json(document, rng);
            // Mutated strings may hold invalid UTF-8; the replace handler keeps dump from throwing
            // on them.
            write_text(file(), document.dump(-1, ' ', false, json::error_handler_t::replace));
        } else {
            const std::vector<uint8_t> bytes =
                vorn::testing::mutate_bytes(std::vector<uint8_t>(original_text.begin(), original_text.end()), rng);
            write_text(file(), std::string(bytes.begin(), bytes.end()));
        }
        Config config = example_config();
        config.add_string_option("title", "Title", "", "t", false);
        const bool accepted = parse_mod_config_storage("m", config);
        for (const OptionDef& option : config.schema.options) {
            // This relies on the variant's alternatives standing in the order of the OptionType
            // values.
            EXPECT_EQ(config.get_value(option.id).index(), static_cast<size_t>(option.type));
        }
        if (!accepted) {
            // A refused document must not have set mode on the way, so it still holds the default.
            EXPECT_EQ(config.get_value("mode"), OptionValue(uint32_t{0}));
        }
    });
}

// A child rewrites the file with one of two documents in a loop and is
// killed at a random moment; the file that is left is always one of them.
TEST_F(ModConfigStorageTest, AKilledWriterLeavesTheOldOrTheNewDocument) {
    // The long title stretches each write, so that a kill can land in the middle of one.
    const std::string long_text(200000, 'x');
    // A fixed seed repeats the same delays in each run, although the scheduling of the child still
    // varies.
    std::mt19937 rng(12345);
    for (int round = 0; round < 30; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Config config = example_config();
            config.add_string_option("title", "Title", "", "", false);
            // The loop has no exit, so the child never returns into the test framework; only the
            // signal ends it.
            for (uint32_t i = 0;; ++i) {
                config.set_value("mode", uint32_t{i & 1});
                // The title ends in the same bit that mode holds. A file mixed from two documents
                // would show as a title that disagrees with its mode.
                config.set_value("title", long_text + std::to_string(i & 1));
                config.save_storage();
            }
        }
        // Waits between 500 and 5499 microseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 5000));
        ::kill(child, SIGKILL);
        // Waiting for the child ensures that it is gone before the file is read, and leaves no
        // zombie process behind.
        int status = 0;
        ::waitpid(child, &status, 0);
        // Can happen only until some round has completed a write, as the file stays for the rounds
        // after it.
        if (!fs::exists(file())) {
            continue;  // killed before the first write finished
        }
        Config config = example_config();
        config.add_string_option("title", "Title", "", "", false);
        ASSERT_TRUE(parse_mod_config_storage("m", config));
        const uint32_t mode = std::get<uint32_t>(config.get_value("mode"));
        EXPECT_EQ(config.get_value("title"), OptionValue(long_text + std::to_string(mode))) << "round " << round;
        // The load above could have succeeded through the backup, so the main file is parsed again
        // by itself. With exceptions off, bad text gives a discarded value and not a throw.
        EXPECT_FALSE(json::parse(read_text(file()), nullptr, false).is_discarded()) << "round " << round;
    }
}

}  // namespace
