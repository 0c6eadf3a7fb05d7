/*
 * Feeds JSON manifests to parse_config_schema and compares the returned status, the detail text
 * and the Config that gets filled. A table of small manifests covers acceptance, the faults and
 * their precedence, and one rich manifest checks how options, defaults and rules are stored. The
 * remaining tests pass a null Config or a randomly mutated manifest. Manifests start as text and
 * go through json::parse first, so they must be well-formed JSON even where the schema in them is
 * faulty.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "libvrt/src/mods/config_schema.h"
#include "testing/kit/fuzz_kit.h"
#include "testing/mod_kit/json_mutation.h"

namespace {

using namespace vrt::config;
using nlohmann::json;
using vrt::mods::parse_config_schema;

// Status 0 means the manifest was accepted; otherwise detail holds the key at which the parser
// stopped.
struct Result {
    int status;
    std::string detail;
};

// The caller owns the Config, so it can inspect what was filled in after the call. Malformed text
// makes json::parse throw, so a typo in a manifest ends the test with an exception and not with a
// status.
Result parse(const std::string& manifest_text, Config& config) {
    std::string detail;
    const int status = parse_config_schema(json::parse(manifest_text), &config, detail);
    return {status, detail};
}

// A manifest whose "config_schema" holds these options.
std::string with_options(const std::string& options) { return R"({"config_schema": {"options": [)" + options + "]}}"; }

// Each row gives a manifest, its status and the key expected in detail. In these rows 8 stands for
// a container of the wrong JSON kind, 9 for a missing key, 10 for a value of the wrong type or an
// unknown type word, 11 for a default that names no choice, 18 and 19 for a bad "disabled_from" or
// "hidden_from", and 20 for choices that differ only in case.
TEST(ModConfigSchemaTest, FaultsGiveTheFirstStatusAndTheKeyNamed) {
    // These four fragments lack their closing brace so that a row can append members. The row must
    // close the object itself, as in b + ", \"default\": 1}".
    const std::string b = R"({"id": "b", "name": "B", "type": "Bool")";
    const std::string e = R"({"id": "e", "name": "E", "type": "Enum", "options": ["Low", "High"])";
    const std::string n = R"({"id": "n", "name": "N", "type": "Number")";
    const std::string s = R"({"id": "s", "name": "S", "type": "String")";
    struct Case {
        std::string manifest;
        int status;
        // Compared with a std::string, so the characters count and not the pointer.
        const char* detail;
    };
    // The shape of "matches" depends on the source option. A Bool source takes a bare true or
    // false, so [true] gives 18; an Enum source takes a list of choice keys, compared without
    // case; Number and String sources are refused. A source may be declared after its dependent,
    // or be the dependent itself. Two options with the same id are accepted.
    const Case cases[] = {
        {"{}", 0, ""},
        {R"({"config_schema": []})", 8, "config_schema"},
        {R"({"config_schema": {}})", 9, "options"},
        {R"({"config_schema": {"options": {}}})", 8, "options"},
        {with_options(""), 0, ""},
        {with_options("5"), 9, "id"},
        {with_options(R"({"id": 1, "name": "N", "type": "Bool"})"), 10, "id"},
        {with_options(R"({"id": "x", "type": "Bool"})"), 9, "name"},
        {with_options(R"({"id": "x", "name": "N", "description": 2, "type": "Bool"})"), 10, "description"},
        {with_options(R"({"id": "x", "name": "N"})"), 9, "type"},
        {with_options(R"({"id": "x", "name": "N", "type": "enum"})"), 10, "type"},
        {with_options(R"({"id": "x", "name": "N", "type": "Enum", "options": ["On", "oN"]})"), 20, "options"},
        {with_options(R"({"id": "x", "name": "N", "type": "Enum", "options": ["On", 1]})"), 10, "options"},
        {with_options(R"({"id": "x", "name": "N", "type": "Enum", "options": "On"})"), 10, "options"},
        {with_options(e + R"(, "default": 1})"), 10, "default"},
        {with_options(e + R"(, "default": "Mid"})"), 11, "default"},
        {with_options(R"({"id": "x", "name": "N", "type": "Enum", "default": "a"})"), 11, "default"},
        {with_options(n + R"(, "min": "1"})"), 10, "min"},
        {with_options(n + R"(, "min": true})"), 10, "min"},
        {with_options(n + R"(, "percent": 1})"), 10, "percent"},
        {with_options(n + R"(, "default": "3"})"), 10, "default"},
        {with_options(s + R"(, "default": 1})"), 10, "default"},
        {with_options(b + R"(, "default": 1})"), 10, "default"},
        {with_options(b + R"(, "disabled_from": {"id": "e", "matches": ["high"]}}, )" + e + "}"), 0, ""},
        {with_options(b + R"(, "disabled_from": {"id": "nope", "matches": true}})"), 18, "disabled_from"},
        {with_options(b + R"(, "hidden_from": {"id": "nope", "matches": true}})"), 19, "hidden_from"},
        {with_options(b + R"(, "disabled_from": "b"})"), 18, "disabled_from"},
        {with_options(b + R"(, "disabled_from": {"id": "b"}})"), 18, "disabled_from"},
        {with_options(b + R"(, "disabled_from": {"id": "b", "matches": true}})"), 0, ""},
        {with_options(b + R"(, "disabled_from": {"id": "b", "matches": [true]}})"), 18, "disabled_from"},
        {with_options(b + R"(, "hidden_from": {"id": "e", "matches": ["Mid", "High"]}}, )" + e + "}"), 19,
         "hidden_from"},
        {with_options(b + R"(, "hidden_from": {"id": "e", "matches": ["High", 3]}}, )" + e + "}"), 19, "hidden_from"},
        {with_options(b + R"(, "disabled_from": {"id": "n", "matches": [1]}}, )" + n + "}"), 18, "disabled_from"},
        {with_options(b + R"(, "hidden_from": {"id": "s", "matches": "x"}}, )" + s + "}"), 19, "hidden_from"},
        {with_options(b + R"(, "disabled_from": {"id": "z", "matches": true}, "hidden_from": 5})"), 18,
         "disabled_from"},
        // Every option is checked before any rule.
        {with_options(b + R"(, "disabled_from": {"id": "z", "matches": true}}, {"id": "y"})"), 9, "name"},
        {with_options(b + "}, " + b + R"(, "default": true})"), 0, ""},
    };
    // Each row gets a fresh Config, so options left by one manifest cannot affect the next.
    for (const Case& c : cases) {
        Config config;
        const Result result = parse(c.manifest, config);
        EXPECT_EQ(result.status, c.status) << c.manifest;
        // Checked for accepted manifests too: their detail must stay empty.
        EXPECT_EQ(result.detail, c.detail) << c.manifest;
    }
}

// The options are indexed in manifest order: mode 0, volume 1, plain 2, title 3, muted 4. The rule
// checks at the end use these numbers.
TEST(ModConfigSchemaTest, ARichSchemaFillsEveryField) {
    Config config;
    const Result result = parse(with_options(R"(
        {"id": "mode", "name": "Mode", "description": "How fast", "type": "Enum",
         "options": ["Slow", "Medium", "Fast"], "default": "fAST"},
        {"id": "volume", "name": "Volume", "type": "Number", "min": -5, "max": 100, "step": 0.5,
         "precision": 2.9, "percent": true, "default": 37.5,
         "disabled_from": {"id": "mode", "matches": ["slow", "Turbo", "Fast"]}},
        {"id": "plain", "name": "Plain", "type": "Number", "precision": 1e300, "unknown key": [1, 2]},
        {"id": "title", "name": "Title", "type": "String", "default": "Dune",
         "hidden_from": {"id": "muted", "matches": true}},
        {"id": "muted", "name": "Muted", "type": "Bool", "default": true})"),
                                config);
    // The lookups below throw on an unknown id, so the test stops here if the schema was refused.
    ASSERT_EQ(result.status, 0) << result.detail;
    ASSERT_EQ(config.schema.options.size(), 5u);

    const OptionDef& mode = config.get_option_by_id("mode");
    EXPECT_EQ(mode.type, OptionType::Enum);
    EXPECT_EQ(mode.description, "How fast");
    EXPECT_FALSE(mode.hidden);
    const auto& enum_data = std::get<EnumOptionData>(mode.data);
    ASSERT_EQ(enum_data.choices.size(), 3u);
    // Choices are numbered by their place in the list, and the one string serves as both key and
    // name.
    EXPECT_EQ(enum_data.choices[1].value, 1u);
    EXPECT_EQ(enum_data.choices[1].key, "Medium");
    EXPECT_EQ(enum_data.choices[1].name, "Medium");
    // "fAST" finds "Fast" without regard to case, the third choice, hence 2.
    EXPECT_EQ(enum_data.default_value, 2u);
    // Variants are equal only when they hold the same alternative, so the expected value must be a
    // uint32_t; a double 2.0 would not match.
    EXPECT_EQ(config.get_value("mode"), OptionValue(uint32_t{2}));

    const auto& volume = std::get<NumberOptionData>(config.get_option_by_id("volume").data);
    EXPECT_EQ(volume.min, -5.0);
    EXPECT_EQ(volume.max, 100.0);
    EXPECT_EQ(volume.step, 0.5);
    // Precision is cut to a whole number, so 2.9 becomes 2 and not 3.
    EXPECT_EQ(volume.precision, 2);
    EXPECT_TRUE(volume.percent);
    EXPECT_EQ(volume.default_value, 37.5);

    const auto& plain = std::get<NumberOptionData>(config.get_option_by_id("plain").data);
    // 1e300 does not fit an int32_t and is clamped to its maximum. The "unknown key" member of
    // this option is ignored.
    EXPECT_EQ(plain.precision, INT32_MAX);
    EXPECT_EQ(plain.min, 0.0);
    EXPECT_EQ(plain.default_value, 0.0);
    EXPECT_FALSE(plain.percent);
    EXPECT_EQ(config.get_option_by_id("plain").description, "");

    EXPECT_EQ(config.get_value("title"), OptionValue(std::string("Dune")));
    EXPECT_EQ(config.get_value("muted"), OptionValue(true));

    // The walk of "matches" stops at the first key that names no choice.
    EXPECT_EQ(config.schema.disabled_dependencies.match_values.at(1), std::vector<OptionValue>{uint32_t{0}});
    // dependents is keyed by the source and match_values by the dependent: mode (0) lists volume
    // (1), while volume's own list holds 0 for "slow". "Fast" is not in it, because "Turbo" ended
    // the walk before it.
    EXPECT_TRUE(config.schema.disabled_dependencies.dependents.at(0).contains(1));
    // title (3) names muted (4), which comes later in the manifest, so rules can be resolved only
    // once the options are all known.
    EXPECT_EQ(config.schema.hidden_dependencies.match_values.at(3), std::vector<OptionValue>{true});
}

// With a null Config the options are still validated, but a rule that names an unknown option
// passes. The same kind of rule gives 18 in the table above, where a Config is given.
TEST(ModConfigSchemaTest, WithoutAConfigOptionsAreCheckedAndRulesSkipped) {
    std::string detail;
    const json bad_option = json::parse(with_options(R"({"id": "x", "name": "N", "type": "Bool", "default": 0})"));
    // The default 0 is a number, and a Bool option takes only true or false.
    EXPECT_EQ(parse_config_schema(bad_option, nullptr, detail), 10);
    EXPECT_EQ(detail, "default");
    const json bad_rule = json::parse(
        with_options(R"({"id": "x", "name": "N", "type": "Bool", "disabled_from": {"id": "nope", "matches": true}})"));
    EXPECT_EQ(parse_config_schema(bad_rule, nullptr, detail), 0);
}

// Mutates a valid schema and requires a known status each time, whatever the damage.
TEST(ModConfigSchemaFuzzTest, MutatedSchemasGiveAStatusNeverACrash) {
    const std::string schema = with_options(R"(
        {"id": "mode", "name": "Mode", "type": "Enum", "options": ["Slow", "Fast"], "default": "fast"},
        {"id": "volume", "name": "Volume", "type": "Number", "min": 0, "max": 100, "precision": 1,
         "disabled_from": {"id": "mode", "matches": ["Slow"]}},
        {"id": "title", "name": "Title", "type": "String", "default": "x",
         "hidden_from": {"id": "muted", "matches": false}},
        {"id": "muted", "name": "Muted", "type": "Bool", "default": true})");
    const json original = json::parse(schema);
    vorn::testing::run_fuzz("config schema", [&](std::mt19937_64& rng) {
        // A copy for each run, so that mutations do not pile up and each run starts from a valid
        // schema.
        json manifest = original;
        vorn::testing::mod_kit::mutate_json(manifest, rng);
        Config config;
        std::string detail;
        const int status = parse_config_schema(manifest, &config, detail);
        // These are 0 and the fault codes the table test uses; any other number fails and is
        // printed.
        EXPECT_TRUE(status == 0 || (status >= 8 && status <= 11) || (status >= 18 && status <= 20)) << status;
        // An accepted schema must also survive an evaluation of its rules, since a bad index or
        // match value might show only there.
        if (status == 0) {
            config.loaded = true;
            config.evaluate_all_dependencies();
        }
    });
}

}  // namespace
