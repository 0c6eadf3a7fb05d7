/*
 * Tests the receipt that tells whether an installed module still fits its inputs.
 * build_fingerprint records the inputs, and the receipt adds the module's own digest and the
 * compiler text. receipt_matches compares a receipt file with a given fingerprint, while
 * is_module_current needs only the options. The tests mostly install a matching module and
 * receipt, change one thing and check the verdict.
 */
#include "setup/build_receipt.h"

#include <gtest/gtest.h>

#include <functional>

#include "setup/platform.h"
#include "setup/setup_paths.h"
#include "setup/tests/buildrun_test_support.h"
#include "testing/hostile_files/hostile_files.h"

namespace vorn::setup {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::get_file;
using test_support::make_resources;
using test_support::put_file;
using test_support::ScratchFolder;
using test_support::setup_error_of;

// A resources folder, a recompiler and a storage folder in a scratch folder.
class ReceiptBed {
public:
    ReceiptBed() {
        options.data_dir = scratch / "data";
        options.resources_dir = scratch / "resources";
        options.recompiler = scratch / "Vrc";
        // Set before make_resources runs, because the same digest goes into the resources and both
        // have to agree.
        options.rom_sha1 = std::string(40, 'c');
        make_resources(options.resources_dir, options.rom_sha1, {{"funcs.h", "x"}});
        put_file(options.recompiler, "#!/bin/sh\n");
    }

    Platform target() const { return options.target ? *options.target : host_platform(); }
    // Worked out from options on each call, so setting or clearing options.target moves the module
    // and receipt paths to another folder.
    fs::path module_path() const { return module_file(options.data_dir, target(), options.target.has_value()); }
    fs::path receipt_path() const {
        return module_folder(options.data_dir, target(), options.target.has_value()) / "receipt.json";
    }
    fs::path module_source(const std::string& name) const { return options.resources_dir / "module" / name; }

    // Installs a module with the receipt a build run would write for it.
    json install(const std::string& module_bytes = "module bytes") {
        put_file(module_path(), module_bytes);
        json receipt = build_fingerprint(options, target());
        // The fingerprint covers the inputs only. The digest of the module is added here, from the
        // same bytes that were just written.
        receipt["module_sha256"] = test_support::sha256_of(module_bytes);
        receipt["compiler"] = "gcc: gcc (Debian 12.2.0-14) 12.2.0";
        put_file(receipt_path(), receipt_text(receipt));
        return receipt;
    }

    ScratchFolder scratch;
    Options options;
};

// The bed is a class of its own so that a table test can also create a fresh one for each case.
class ReceiptTest : public ::testing::Test, public ReceiptBed {};

TEST_F(ReceiptTest, FingerprintNamesTheInputsAndTheCrossTarget) {
    const json host = build_fingerprint(options, host_platform());
    EXPECT_EQ(host["schema"], 1);
    EXPECT_EQ(host["abi"], 3);
    EXPECT_EQ(host["rom_sha1"], options.rom_sha1);
    EXPECT_EQ(host["recipe_sha256"],
              test_support::sha256_of(get_file(options.resources_dir / "recipe" / "ntsc-u" / "generated.json")));
    EXPECT_EQ(host["recompiler_sha256"], test_support::sha256_of("#!/bin/sh\n"));
    // The six keys are schema, abi, rom_sha1, recipe_sha256, recompiler_sha256 and sources_sha256.
    // A new key in the fingerprint has to be counted here.
    EXPECT_EQ(host.size(), 6u);
    EXPECT_FALSE(host.contains("target"));

    options.target = parse_target("android-arm64");
    const json cross = build_fingerprint(options, *options.target);
    EXPECT_EQ(cross["target"], "android-arm64");
    EXPECT_NE(cross["sources_sha256"], host["sources_sha256"]);  // other flags and link arguments
}

TEST_F(ReceiptTest, AbiDefinitionIsReadFromTheModuleHeader) {
    // The cases pin a plain text search, not a preprocessor: a definition behind // counts, and
    // the first one with a number wins, so 5 beats 6 and "x" is passed over for 8. Exactly one
    // space must precede the digits, and reading stops at the first other character, so 12abc
    // gives 12.
    const struct {
        std::string header;
        std::string error;  // empty: the ABI below
        int abi;
    } cases[] = {
        {"#define VORN_MODULE_ABI 007\n", "", 7},
        {"// #define VORN_MODULE_ABI 5\n#define VORN_MODULE_ABI 6\n", "", 5},
        {"#define VORN_MODULE_ABI 12abc\n", "", 12},
        {"#define VORN_MODULE_ABI  7\n", "vorn_module.h does not define VORN_MODULE_ABI", 0},
        {"#define VORN_MODULE_ABI x\n", "vorn_module.h does not define VORN_MODULE_ABI", 0},
        {"#define VORN_MODULE_ABI x\n#define VORN_MODULE_ABI 8\n", "", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        put_file(module_source("vorn_module.h"), c.header);
        if (c.error.empty()) {
            EXPECT_EQ(build_fingerprint(options, host_platform())["abi"], c.abi);
        } else {
            EXPECT_EQ(setup_error_of([&] { build_fingerprint(options, host_platform()); }), c.error);
        }
    }
    // The number has the right form but does not fit a 32-bit int, whose maximum is 2147483647.
    // The range error comes out as it is, not as a SetupError.
    put_file(module_source("vorn_module.h"), "#define VORN_MODULE_ABI 99999999999\n");
    EXPECT_THROW(build_fingerprint(options, host_platform()), std::out_of_range);
    fs::remove(module_source("vorn_module.h"));
    EXPECT_EQ(setup_error_of([&] { build_fingerprint(options, host_platform()); }),
              "Cannot read " + module_source("vorn_module.h").string());
}

TEST(Receipt, AnyChangedInputMakesTheModuleOutOfDate) {
    // Removed files must give false as well, not an exception. "module bytez" has the same length
    // as the installed text, so only a look at the content can tell them apart. Naming a cross
    // target moves the expected paths to a folder where nothing was installed.
    const struct {
        const char* label;
        std::function<void(ReceiptBed&)> change;
        bool current;
    } cases[] = {
        {"nothing changed", [](ReceiptBed&) {}, true},
        {"another compiler text",
         [](ReceiptBed& t) {
             // The compiler text and unknown keys are information only: changing or adding them
             // must leave the module current.
             json r = json::parse(get_file(t.receipt_path()));
             r["compiler"] = "clang: 17";
             r["extra"] = {1, 2};
             put_file(t.receipt_path(), r.dump());
         },
         true},
        {"expected ROM", [](ReceiptBed& t) { t.options.rom_sha1 = std::string(40, 'd'); }, false},
        {"module ABI", [](ReceiptBed& t) { put_file(t.module_source("vorn_module.h"), "#define VORN_MODULE_ABI 4\n"); },
         false},
        {"recipe manifest",
         [](ReceiptBed& t) { put_file(t.options.resources_dir / "recipe" / "ntsc-u" / "generated.json", "{}"); },
         false},
        {"recompiler", [](ReceiptBed& t) { put_file(t.options.recompiler, "#!/bin/sh\nexit 0\n"); }, false},
        {"recompiler missing", [](ReceiptBed& t) { fs::remove(t.options.recompiler); }, false},
        {"module source changed", [](ReceiptBed& t) { put_file(t.module_source("module_main.c"), "int x;\n"); },
         false},
        {"module source removed", [](ReceiptBed& t) { fs::remove(t.module_source("vrt.h")); }, false},
        {"nested source removed",
         [](ReceiptBed& t) { fs::remove(t.module_source("include/libvrt/sections.h")); }, false},
        {"module byte changed", [](ReceiptBed& t) { put_file(t.module_path(), "module bytez"); }, false},
        {"module removed", [](ReceiptBed& t) { fs::remove(t.module_path()); }, false},
        {"receipt removed", [](ReceiptBed& t) { fs::remove(t.receipt_path()); }, false},
        {"cross target named", [](ReceiptBed& t) { t.options.target = parse_target("android-arm64"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ReceiptBed bed;
        bed.install();
        // Proves that the fresh bed starts out current, so a false verdict afterwards comes from
        // the one change.
        ASSERT_TRUE(is_module_current(bed.options));
        c.change(bed);
        EXPECT_EQ(is_module_current(bed.options), c.current);
    }
}

TEST_F(ReceiptTest, ReceiptTextIsCheckedStrictly) {
    const json receipt = install();
    const json fingerprint = build_fingerprint(options, host_platform());
    // Edits a copy, so the cases do not affect each other or the installed receipt.
    auto with = [&](const std::function<void(json&)>& change) {
        json r = receipt;
        change(r);
        return r.dump(2);
    };
    // Values are compared as JSON: the number 1.0 equals 1, but the string "1" does not. An empty
    // target counts as no target, while one of another type is refused. A leading byte-order mark
    // is accepted; comments, trailing text and an enclosing array are not.
    const struct {
        const char* label;
        std::string text;
        bool matches;
    } cases[] = {
        {"as written", receipt_text(receipt), true},
        {"byte-order mark", "\xEF\xBB\xBF" + receipt.dump(), true},
        {"schema 1.0", with([](json& r) { r["schema"] = 1.0; }), true},
        {"empty target", with([](json& r) { r["target"] = ""; }), true},
        {"schema as string", with([](json& r) { r["schema"] = "1"; }), false},
        {"target not a string", with([](json& r) { r["target"] = 0; }), false},
        {"cross target", with([](json& r) { r["target"] = "android-arm64"; }), false},
        {"uppercase module digest",
         with([](json& r) {
             std::string digest = r["module_sha256"];
             for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             r["module_sha256"] = digest;
         }),
         false},
        {"no module digest", with([](json& r) { r.erase("module_sha256"); }), false},
        {"no abi", with([](json& r) { r.erase("abi"); }), false},
        {"no sources digest", with([](json& r) { r.erase("sources_sha256"); }), false},
        {"empty", "", false},
        {"not JSON", "{\"schema\": ", false},
        {"comment", "// receipt\n" + receipt.dump(), false},
        {"trailing text", receipt.dump() + " x", false},
        {"array", "[" + receipt.dump() + "]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        put_file(receipt_path(), c.text);
        // The module and the fingerprint stay the same throughout, so the receipt text alone
        // decides the result.
        EXPECT_EQ(receipt_matches(module_path(), receipt_path(), fingerprint), c.matches);
    }
    // Files that are not a receipt: none matches, none is waited on.
    fs::remove(receipt_path());
    namespace hostile = vorn::testing::hostile_files;
    // The module is still in place and valid, so a refusal here is due to what lies at the receipt
    // path.
    hostile::for_each_hostile_file(receipt_path(), true, [&](const hostile::HostileFolder&, const fs::path&,
                                                             const hostile::HostileCase&) {
        EXPECT_FALSE(receipt_matches(module_path(), receipt_path(), fingerprint));
    });
}

TEST_F(ReceiptTest, HostAndCrossReceiptsNeverMatchEachOther) {
    install();
    const json host = build_fingerprint(options, host_platform());
    options.target = parse_target("android-arm64");
    // With the target set, this goes to a second folder and leaves the host's module and receipt
    // untouched. Both modules hold the same bytes, so only the fingerprints can tell the receipts
    // apart.
    install();
    const json cross = build_fingerprint(options, *options.target);
    EXPECT_TRUE(receipt_matches(module_path(), receipt_path(), cross));
    EXPECT_FALSE(receipt_matches(module_path(), receipt_path(), host));
    // Points the paths back at the host's files, which must still match after the cross install.
    options.target.reset();
    EXPECT_TRUE(receipt_matches(module_path(), receipt_path(), host));
    EXPECT_FALSE(receipt_matches(module_path(), receipt_path(), cross));
}

TEST(ReceiptText, SortedTwoSpaceJsonWithUnescapedUtf8AndOneLineFeed) {
    const json receipt = {{"schema", 1}, {"compiler", "caf\xC3\xA9"}};
    EXPECT_EQ(receipt_text(receipt), "{\n  \"compiler\": \"caf\xC3\xA9\",\n  \"schema\": 1\n}\n");
    // The byte FF never occurs in valid UTF-8, so the JSON library refuses to write it and the
    // exception reaches the caller.
    EXPECT_THROW(receipt_text(json{{"compiler", "\xFF"}}), json::type_error);
}

}  // namespace
}  // namespace vorn::setup
