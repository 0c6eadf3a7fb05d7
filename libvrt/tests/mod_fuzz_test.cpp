// Mutated mod archives, manifests and "mods.json" files give a status or
// the defaults: no exception, no crash, no unbounded allocation.
#include <gtest/gtest.h>

#include "libvrt/src/mods/mod_manifest.h"
#include "libvrt/tests/support/mod_test_context.h"
#include "testing/kit/fuzz_kit.h"
#include "testing/mod_kit/json_mutation.h"

namespace {

using namespace vrt::mods;
using namespace vorn::testing::mod_kit;
using nlohmann::json;

// Extra manifest fields that let mutations reach dependencies, native libraries and a config
// schema in which one option refers to another by id.
const json rich_manifest_extra = {
    {"dependencies", {"base:1.0.0", "*"}},
    {"optional_dependencies", {"extra"}},
    {"native_libraries", {{"lib", {"one", "two"}}}},
    {"config_schema",
     {{"options",
       {{{"id", "mode"}, {"name", "Mode"}, {"type", "Enum"}, {"options", {"A", "B"}}, {"default", "b"}},
        {{"id", "on"}, {"name", "On"}, {"type", "Bool"}, {"disabled_from", {{"id", "mode"}, {"matches", {"A"}}}}}}}}},
};

// Accepts the range 0 to 20 without asking for a particular value, since a mutation may leave the
// input valid. 0 means opened; the rest are failures.
bool is_open_status(ModOpenStatus status) { return status >= 0 && status <= 20; }

class ModFuzzTest : public vorn::testing::ModContextTest {};

TEST_F(ModFuzzTest, MutatedArchivesOpenOrGiveAStatus) {
    const std::vector<uint8_t> archive = zip_bytes({
        {"mod.json", mod_json("fuzzed", "game", rich_manifest_extra)},
        {"thumb.png", std::string(3000, 'p')},
        {"patch.bps", "BPS1"},
    });
    vorn::testing::run_fuzz("vmod", [&](std::mt19937_64& rng) {
        const std::vector<uint8_t> bytes = vorn::testing::mutate_bytes(archive, rng);
        // Without this, a mod opened in an earlier round would still be counted, and the
        // opened_mod_count check could not speak for this round alone.
        context->forget_opened_mods();
        std::string detail;
        ModOpenStatus status = 0;
        // One random bit chooses between opening from memory and opening the same bytes from a
        // file, so both routes see mutations.
        if ((rng() & 1) != 0) {
            status = context->open_mod_buffer(bytes, detail, {}, true);
        } else {
            write_text(mods_folder / "fuzzed.vmod", std::string(bytes.begin(), bytes.end()));
            status = context->open_mod_path(mods_folder / "fuzzed.vmod", detail, {}, true);
        }
        EXPECT_TRUE(is_open_status(status)) << status;
        EXPECT_EQ(context->opened_mod_count(), status == 0 ? 1u : 0u);
    });
}

TEST_F(ModFuzzTest, MutatedManifestsGiveAStatus) {
    const json original = json::parse(mod_json("fuzzed", "game", rich_manifest_extra));
    vorn::testing::run_fuzz("mod.json", [&](std::mt19937_64& rng) {
        std::string text;
        // About half the rounds change the parsed document, which is then written out as
        // well-formed JSON; the others change its bytes, which may break the syntax.
        if ((rng() & 1) != 0) {
            json manifest = original;
            mutate_json(manifest, rng);
            // A mutated string may hold invalid UTF-8. The default error handler would make dump
            // throw in the test itself; replace substitutes such bytes.
            text = manifest.dump(-1, ' ', false, json::error_handler_t::replace);
        } else {
            const std::string dumped = original.dump();
            const std::vector<uint8_t> bytes =
                vorn::testing::mutate_bytes(std::vector<uint8_t>(dumped.begin(), dumped.end()), rng);
            text.assign(bytes.begin(), bytes.end());
        }
        ParsedManifest manifest;
        vrt::config::Config config;
        std::string detail;
        const ModOpenStatus status = parse_mod_manifest(manifest, text, detail, &config);
        EXPECT_TRUE(is_open_status(status)) << status;
    });
}

TEST_F(ModFuzzTest, MutatedListFilesApplyOrFallBackToDefaults) {
    for (const char* id : {"a", "b", "c"}) {
        add_folder_mod(id);
    }
    const json original = {{"enabled_mods", {"a", "c"}}, {"mod_order", {"c", "b", "a"}}, {"latest_game_mode", "m"}};
    ::testing::internal::CaptureStdout();  // the scans' "Opening mod" lines
    vorn::testing::run_fuzz("mods.json", [&](std::mt19937_64& rng) {
        json document = original;
        mutate_json(document, rng);
        std::string text = document.dump(-1, ' ', false, json::error_handler_t::replace);
        // On top of the document's mutation, about half the rounds also damage the bytes, so the
        // list file may not parse at all.
        if ((rng() & 1) != 0) {
            const std::vector<uint8_t> bytes =
                vorn::testing::mutate_bytes(std::vector<uint8_t>(text.begin(), text.end()), rng);
            text.assign(bytes.begin(), bytes.end());
        }
        write_text(list_path, text);
        scan();
        // Whatever the list says, the three mods in the folder stay opened: ids it drops, repeats
        // or invents must not change the count, and an invented one must not end up enabled.
        ASSERT_EQ(context->opened_mods_order.size(), 3u);
        for (const std::string& id : context->enabled_mods) {
            EXPECT_TRUE(context->opened_mods_by_id.contains(id)) << id;
        }
    });
    ::testing::internal::GetCapturedStdout();
}

}  // namespace
