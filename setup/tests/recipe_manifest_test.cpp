/*
 * Checks how a recipe's manifest is parsed and how the recipe folder is then compared with it. The
 * parsing tests start from one valid JSON document, damage a single part, write it out as text and
 * compare the exact error from parse_manifest. The folder tests build a recipe on disk and call
 * verify_recipe, changing files step by step so that the order of its reads and comparisons
 * becomes visible. Errors are compared as strings through setup_error_of, which yields "<no
 * error>" when nothing is thrown.
 */
#include "setup/recipe_manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "setup/setup_error.h"
#include "setup/tests/buildrun_test_support.h"

namespace vorn::setup {
namespace {

using nlohmann::json;
using test_support::make_resources;
using test_support::put_file;
using test_support::ScratchFolder;
using test_support::setup_error_of;

// Repeated letters are enough here, since parsing looks at the length and the characters of a
// digest. The two 64-digit values differ so that fields mixed up with each other would be noticed.
const std::string rom_sha1(40, 'a');
const std::string hash_a(64, 'a');
const std::string hash_b(64, 'b');

// Builds a new document on each call, so a case may change it freely. The nested lists of pairs
// become JSON objects because each inner list has two elements and starts with a string.
json good_manifest() {
    return {{"schema", 1},
            {"rom_sha1", rom_sha1},
            {"symbols_sha256", hash_a},
            {"config_sha256", hash_b},
            {"files", {{"funcs.h", hash_a}, {"funcs_0.c", hash_b}}}};
}

struct ManifestCase {
    const char* label;
    std::function<void(json&)> change;
    const char* error;  // exact message; nullptr when the manifest is accepted
};

TEST(RecipeManifest, ValidatesEachFieldInOrder) {
    const std::string bad = "generated.json: bad entry ";
    // Some results follow from how the JSON library converts and iterates. Read as an integer, 1.9
    // becomes 1 and true becomes 1, so both pass as schema 1. Null has no elements and counts as
    // an empty table. A lone string is visited as one element with an empty key, hence the message
    // that ends after "bad entry ". An array's keys are its indices, so "0" is an acceptable name.
    // Objects are visited in key order, so b-b is reported although z-z was added first.
    const ManifestCase cases[] = {
        {"extra keys are ignored", [](json& m) { m["comment"] = {1, 2}; }, nullptr},
        {"schema 1.0", [](json& m) { m["schema"] = 1.0; }, nullptr},
        {"schema 1.9 truncates", [](json& m) { m["schema"] = 1.9; }, nullptr},
        {"schema true", [](json& m) { m["schema"] = true; }, nullptr},
        {"usual generated names", [](json& m) { m["files"] = {{"lookup.cpp", hash_a}, {"vrt_overlays.inl", hash_a}}; },
         nullptr},
        {"schema 2", [](json& m) { m["schema"] = 2; }, "generated.json: unsupported schema"},
        {"schema string", [](json& m) { m["schema"] = "1"; },
         "generated.json: [json.exception.type_error.302] type must be number, but is string"},
        {"missing key", [](json& m) { m.erase("config_sha256"); },
         "generated.json: [json.exception.out_of_range.403] key 'config_sha256' not found"},
        {"hash not a string", [](json& m) { m["symbols_sha256"] = 5; },
         "generated.json: [json.exception.type_error.302] type must be string, but is number"},
        {"not an object", [](json& m) { m = json::array({1}); },
         "generated.json: [json.exception.type_error.304] cannot use at() with array"},
        {"uppercase ROM digest", [](json& m) { m["rom_sha1"] = std::string(40, 'A'); },
         "generated.json: recipe is for a different ROM"},
        {"uppercase recipe hash", [](json& m) { m["symbols_sha256"] = std::string(64, 'A'); },
         "generated.json: malformed hashes"},
        {"short config hash", [](json& m) { m["config_sha256"] = std::string(63, 'a'); },
         "generated.json: malformed hashes"},
        {"empty files", [](json& m) { m["files"] = json::object(); }, "generated.json: malformed hashes"},
        {"null files", [](json& m) { m["files"] = nullptr; }, "generated.json: malformed hashes"},
        {"files as a string", [](json& m) { m["files"] = hash_a; }, "generated.json: bad entry "},
        {"files as an array", [](json& m) { m["files"] = json::array({hash_a}); }, nullptr},
        {"slash", [](json& m) { m["files"]["a/b"] = hash_a; }, "generated.json: bad entry a/b"},
        {"backslash", [](json& m) { m["files"]["a\\b"] = hash_a; }, "generated.json: bad entry a\\b"},
        {"hyphen", [](json& m) { m["files"]["a-b"] = hash_a; }, "generated.json: bad entry a-b"},
        {"blank", [](json& m) { m["files"]["a b"] = hash_a; }, "generated.json: bad entry a b"},
        {"non-ASCII", [](json& m) { m["files"]["caf\xC3\xA9"] = hash_a; }, "generated.json: bad entry caf\xC3\xA9"},
        {"dot", [](json& m) { m["files"]["."] = hash_a; }, "generated.json: bad entry ."},
        {"dot dot", [](json& m) { m["files"][".."] = hash_a; }, "generated.json: bad entry .."},
        {"bad file hash", [](json& m) { m["files"]["funcs.h"] = hash_a.substr(1); },
         "generated.json: bad entry funcs.h"},
        {"smallest bad name wins", [](json& m) { m["files"]["z-z"] = hash_a; m["files"]["b-b"] = hash_a; },
         "generated.json: bad entry b-b"},
    };
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.label);
        json manifest = good_manifest();
        c.change(manifest);
        // The changed document is turned back into text, so each case also passes through the real
        // parser and not just the field checks.
        EXPECT_EQ(setup_error_of([&] { parse_manifest(manifest.dump(), rom_sha1); }),
                  c.error ? c.error : "<no error>");
    }
}

TEST(RecipeManifest, TextThatIsNotOneJsonObjectIsRejected) {
    for (const char* text : {"", "{\"schema\": 1} // note", "{\"schema\": 1} x"}) {
        SCOPED_TRACE(text);
        // Only the start is compared, because the rest of the library's message describes the
        // position and the token. Comments and any text after the closing brace are syntax errors
        // to this parser.
        EXPECT_THAT(setup_error_of([&] { parse_manifest(text, rom_sha1); }),
                    ::testing::StartsWith("generated.json: [json.exception.parse_error.101]"));
    }
}

TEST(RecipeManifest, ReturnsTheRecordAndArrayEntriesAreNamedByIndex) {
    const RecipeManifest manifest = parse_manifest(good_manifest().dump(), rom_sha1);
    EXPECT_EQ(manifest.rom_sha1, rom_sha1);
    EXPECT_EQ(manifest.symbols_sha256, hash_a);
    EXPECT_EQ(manifest.config_sha256, hash_b);
    EXPECT_EQ(manifest.files, (std::map<std::string, std::string>{{"funcs.h", hash_a}, {"funcs_0.c", hash_b}}));

    json indexed = good_manifest();
    // A list has no file names, so each entry is recorded under its index as text: the first hash
    // under "0", the second under "1".
    indexed["files"] = json::array({hash_a, hash_b});
    EXPECT_EQ(parse_manifest(indexed.dump(), rom_sha1).files,
              (std::map<std::string, std::string>{{"0", hash_a}, {"1", hash_b}}));
}

TEST(RecipeManifest, VerifyRecipeChecksTheSymbolFileBeforeTheTemplate) {
    ScratchFolder scratch;
    make_resources(scratch.path(), rom_sha1, {{"funcs.h", "x"}});
    const auto recipe = scratch / "recipe" / "ntsc-u";
    // The untouched recipe must pass first, so that the failures below can be put down to the
    // changes made after it.
    EXPECT_EQ(verify_recipe(recipe, rom_sha1).files.size(), 1u);

    const std::string mismatch =
        "The recipe in " + recipe.string() + " does not match its manifest; reinstall the application";
    // Only the template differs now. The message names the folder and not the file, so it reads
    // the same for a changed symbol file.
    put_file(recipe / "vorn.toml", "changed");
    EXPECT_EQ(setup_error_of([&] { verify_recipe(recipe, rom_sha1); }), mismatch);

    // A changed symbol file is reported without reading the template, even a missing one.
    std::filesystem::remove(recipe / "vorn.toml");
    put_file(recipe / "vorn.syms.toml", "changed");
    // Both files are now wrong in different ways. Reading the template first would give "Cannot
    // read" instead of the mismatch, so this result fixes the order of the two checks.
    EXPECT_EQ(setup_error_of([&] { verify_recipe(recipe, rom_sha1); }), mismatch);

    // With the symbol file matching again, the missing template is a read failure.
    put_file(recipe / "vorn.syms.toml", test_support::symbols_text);
    EXPECT_EQ(setup_error_of([&] { verify_recipe(recipe, rom_sha1); }),
              "Cannot read " + (recipe / "vorn.toml").string());
}

TEST(RecipeManifest, MissingManifestIsAReadFailure) {
    ScratchFolder scratch;
    // The folder is empty, so the recipe's other files are absent as well; that the message names
    // generated.json shows the manifest is read first.
    EXPECT_EQ(setup_error_of([&] { verify_recipe(scratch.path(), rom_sha1); }),
              "Cannot read " + (scratch / "generated.json").string());
}

}  // namespace
}  // namespace vorn::setup
