/*
 * Feeds manifest text to parse_mod_manifest and checks the status, the detail string and the
 * filled ParsedManifest, then does the same for dependency strings and for a mod that has no
 * manifest. Most manifest cases start from the `minimal` object, change one or a few members, dump
 * it to text and go through `parse`, which gathers the outputs into one Parsed. Nothing is shared
 * between tests except the constant JSON values, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "libvrt/src/mods/mod_manifest.h"
#include "libvrt/src/mods/versions.h"

namespace {

using namespace vrt::mods;
using nlohmann::json;
using vrt::Version;

// Parses with status 0 as it stands, so a case that changes one member can only fail because of
// that member. The empty author list is spelled json::array() because empty braces would make a
// JSON null.
const json minimal = {
    {"game_id", "game"}, {"id", "my_mod"},           {"display_name", "My Mod"},
    {"version", "1.0.0"}, {"authors", json::array()}, {"minimum_vrt_version", "0.1.0"},
};

// The minimal manifest with one member replaced (a null `value` removes it).
std::string with(const std::string& key, const json& value) {
    json manifest = minimal;
    // The discarded value is the marker for removal, as a JSON null has to remain a value that can
    // be stored. `with("id", nullptr)` therefore keeps the key and expects status 8, while
    // `with("version", removed)` drops it and expects 15.
    if (value.is_discarded()) {
        manifest.erase(key);
    } else {
        manifest[key] = value;
    }
    return manifest.dump();
}

const json removed = json(json::value_t::discarded);

struct Parsed {
    ModOpenStatus status;
    std::string detail;
    ParsedManifest manifest;
};

Parsed parse(const std::string& text) {
    Parsed result;
    // Lives only for this call, so tests see the config schema's effect through status and detail
    // alone.
    vrt::config::Config config;
    result.status = parse_mod_manifest(result.manifest, text, result.detail, &config);
    return result;
}

TEST(ModManifestTest, FaultsGiveTheFirstStatusAndItsDetail) {
    struct Case {
        std::string text;
        ModOpenStatus status;
        std::string detail;
    };
    // Two members are missing at once, to pin which is reported: the detail has to be game_id, not
    // id.
    json no_ids = minimal;
    no_ids.erase("game_id");
    no_ids.erase("id");
    // The malformed texts are written as raw strings because dump() can't produce them: it emits
    // no comments and throws on invalid UTF-8. In the dependency cases the detail is the offending
    // entry itself, so ["ok", "2mod"] gives "2mod", whereas a value of the wrong type gives the
    // member's key.
    const Case cases[] = {
        {minimal.dump(), 0, ""},
        {"{\"game_id\": \"game\", /* comment */ \"id\": \"x\"}", 6, ""},
        {minimal.dump() + " {}", 6, ""},
        {"{\"id\": \"caf\xFF\"}", 6, ""},
        {"[1, 2]", 7, ""},
        {"\"text\"", 7, ""},
        {no_ids.dump(), 15, "game_id"},
        {with("game_id", 5), 8, "game_id"},
        {with("id", nullptr), 8, "id"},
        {with("display_name", removed), 15, "display_name"},
        {with("description", 1), 8, "description"},
        {with("short_description", false), 8, "short_description"},
        {with("version", 1), 8, "version"},
        {with("version", "1.0"), 12, "1.0"},
        {with("version", removed), 15, "version"},
        {with("authors", json::array({"a", 1})), 8, "authors"},
        {with("authors", "a"), 8, "authors"},
        {with("authors", removed), 15, "authors"},
        {with("minimum_vrt_version", "v2"), 13, "v2"},
        {with("enabled_by_default", "yes"), 8, "enabled_by_default"},
        {with("custom_gamemode", 0), 8, "custom_gamemode"},
        {with("dependencies", "other"), 8, "dependencies"},
        {with("dependencies", json::array({"ok", "2mod"})), 14, "2mod"},
        {with("optional_dependencies", json::array({"my-mod"})), 14, "my-mod"},
        {with("native_libraries", json::array()), 8, "native_libraries"},
        {with("native_libraries", json{{"lib", json::array({1})}}), 8, "native_libraries"},
        {with("config_schema", json::array()), 8, "config_schema"},
        {with("config_schema", json{{"options", json::array({json{{"id", "x"}}})}}), 9, "name"},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.text);
        EXPECT_EQ(parsed.status, c.status) << c.text;
        EXPECT_EQ(parsed.detail, c.detail) << c.text;
    }
}

TEST(ModManifestTest, AMinimalManifestGetsTheDefaults) {
    const Parsed parsed = parse(minimal.dump());
    ASSERT_EQ(parsed.status, 0);
    const ParsedManifest& manifest = parsed.manifest;
    EXPECT_EQ(manifest.game_ids, std::vector<std::string>{"game"});
    EXPECT_EQ(manifest.mod_id, "my_mod");
    EXPECT_EQ(manifest.description, "");
    EXPECT_TRUE(manifest.enabled_by_default);
    EXPECT_FALSE(manifest.custom_gamemode);
    EXPECT_TRUE(manifest.dependencies.empty());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(manifest.version, (Version{1, 0, 0, ""}));
    EXPECT_EQ(manifest.minimum_vrt_version, (Version{0, 1, 0, ""}));
    // A manifest that was never filled holds -1 in each numeric part, which keeps it distinct from
    // a real 0.0.0.
    EXPECT_EQ(version_to_string(ParsedManifest().version), "-1.-1.-1");
}

TEST(ModManifestTest, DependenciesNativeLibrariesAndSuffixes) {
    json manifest = minimal;
    manifest["version"] = "1.0.0-rc1";
    manifest["dependencies"] = {"other_mod:1.2.0", "base", "*", "."};
    manifest["optional_dependencies"] = {"base:2.0.0", "_extra"};
    // Written with b first on purpose: nlohmann::json keeps object keys sorted, so the libraries
    // are expected back as a, then b. The order inside an export list is kept.
    manifest["native_libraries"] = {{"b", {"b_one"}}, {"a", {"a_one", "a_two"}}};
    const Parsed parsed = parse(manifest.dump());
    ASSERT_EQ(parsed.status, 0) << parsed.detail;
    EXPECT_EQ(parsed.manifest.version, (Version{1, 0, 0, "-rc1"}));
    const std::vector<ModDependency> expected = {
        {"other_mod", {1, 2, 0, ""}, false}, {"base", {0, 0, 0, ""}, false}, {"*", {0, 0, 0, ""}, false},
        {".", {0, 0, 0, ""}, false},         {"base", {2, 0, 0, ""}, true},  {"_extra", {0, 0, 0, ""}, true},
    };
    EXPECT_EQ(parsed.manifest.dependencies, expected);
    // Optional dependencies follow the required ones in a single list, so "base" stands at 1 and
    // again at 4. The index keeps the first, required entry; "_extra" is the last of six, at 5.
    EXPECT_EQ(parsed.manifest.dependency_index.at("base"), 1u);
    EXPECT_EQ(parsed.manifest.dependency_index.at("_extra"), 5u);
    ASSERT_EQ(parsed.manifest.native_libraries.size(), 2u);
    EXPECT_EQ(parsed.manifest.native_libraries[0].name, "a");
    EXPECT_EQ(parsed.manifest.native_libraries[0].exports, (std::vector<std::string>{"a_one", "a_two"}));
    EXPECT_EQ(parsed.manifest.native_libraries[1].name, "b");
}

TEST(ModManifestTest, DependencyStrings) {
    struct Case {
        const char* text;
        bool ok;
        const char* id;
        Version version;
    };
    const Case cases[] = {
        {"other_mod:1.2.0", true, "other_mod", {1, 2, 0, ""}},
        {"other_mod", true, "other_mod", {0, 0, 0, ""}},
        {"Mod_2:0.0.1-beta", true, "Mod_2", {0, 0, 1, "-beta"}},
        {"*", true, "*", {0, 0, 0, ""}},
        {".:3.0.0", true, ".", {3, 0, 0, ""}},
        {"2mod", false},
        {"my-mod", false},
        {"mod:1.0", false},
        {"a:1.0.0:2", false},
        {"", false},
        {":1.0.0", false},
        {"caf\xC3\xA9", false},
        {"**", false},
    };
    for (const Case& c : cases) {
        // Starts from values no case produces, so a refused string that wrote even part of its
        // result would show. The optional flag starts as true and must stay true on success too,
        // since the string doesn't carry it.
        ModDependency dependency{"untouched", {9, 9, 9, ""}, true};
        EXPECT_EQ(parse_dependency_string(c.text, dependency), c.ok) << c.text;
        // Refused cases leave out `id`, which is then a null pointer and must not be turned into a
        // std::string.
        if (c.ok) {
            EXPECT_EQ(dependency, (ModDependency{c.id, c.version, true})) << c.text;
        } else {
            EXPECT_EQ(dependency, (ModDependency{"untouched", {9, 9, 9, ""}, true})) << c.text;
        }
    }
}

TEST(ModManifestTest, AModWithoutAManifestIsNamedAfterItsFile) {
    ParsedManifest manifest;
    // The path has to be set before the call, because both names come from it: the directory and
    // the .vmod extension are dropped and the space is kept.
    manifest.path = "/data/mods/Fancy Stuff.vmod";
    fill_manifest_without_file(manifest, {"game", "other"});
    EXPECT_EQ(manifest.mod_id, "Fancy Stuff");
    EXPECT_EQ(manifest.display_name, "Fancy Stuff");
    EXPECT_EQ(manifest.game_ids, (std::vector<std::string>{"game", "other"}));
    EXPECT_EQ(manifest.authors, std::vector<std::string>{"Unknown"});
    EXPECT_TRUE(manifest.enabled_by_default);
    EXPECT_EQ(manifest.version, (Version{0, 0, 0, ""}));
    EXPECT_EQ(manifest.minimum_vrt_version, (Version{0, 0, 0, ""}));
}

}  // namespace
