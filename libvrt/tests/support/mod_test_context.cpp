/*
 * Gives each mod test its own storage tree and a context pointed at it. Tests write mods to disk
 * with the add helpers, call scan to have the context find them, then look up a mod's index or
 * read the load order from the context's own containers.
 */
#include "libvrt/tests/support/mod_test_context.h"

#include "libvrt/src/game_registry.h"
#include "libvrt/src/mod_services.h"

namespace vorn::testing {

ModContextTest::ModContextTest(std::chrono::milliseconds quiet_period) {
    vrt::set_storage_folder(storage);
    vrt::set_project_version({0, 2, 0, ""});
    std::filesystem::create_directories(mods_folder);
    std::filesystem::create_directories(storage / "mod_config");
    context = std::make_unique<vrt::mods::ModContext>(quiet_period);
    context->set_mods_list_path(list_path);
    context->set_config_folder(storage / "mod_config");
    context->add_mod_game_id("game");
}

void ModContextTest::add_folder_mod(const std::string& id, const nlohmann::json& extra,
                                    const std::vector<mod_kit::ModFile>& files, const std::string& folder) {
    std::vector<mod_kit::ModFile> all = files;
    all.push_back({"mod.json", mod_kit::mod_json(id, "game", extra)});
    mod_kit::write_mod_folder(mods_folder / (folder.empty() ? id : folder), all);
}

void ModContextTest::add_zip_mod(const std::string& id, const nlohmann::json& extra,
                                 const std::vector<mod_kit::ModFile>& files, const std::string& file) {
    std::vector<mod_kit::ModFile> all = files;
    all.push_back({"mod.json", mod_kit::mod_json(id, "game", extra)});
    // The archive name can differ from the id: id "a" with file "b" gives b.vmod, with a manifest
    // still made for "a".
    mod_kit::write_zip(mods_folder / ((file.empty() ? id : file) + ".vmod"), all);
}

std::vector<vrt::mods::ModOpenFailure> ModContextTest::scan() {
    std::vector<vrt::mods::ModOpenFailure> failures = context->discover_mods(mods_folder);
    // Runs after discovery; the returned failures are those of discovery alone.
    context->apply_mods_list_file();
    return failures;
}

size_t ModContextTest::index_of(const std::string& mod_id) {
    const auto found = context->opened_mods_by_id.find(mod_id);
    EXPECT_NE(found, context->opened_mods_by_id.end()) << mod_id;
    // EXPECT_NE records a failure without leaving the function, so a miss still gets here and must
    // not dereference the end iterator.
    return found == context->opened_mods_by_id.end() ? SIZE_MAX : found->second;
}

std::vector<std::string> ModContextTest::order() {
    std::vector<std::string> ids;
    // The order holds indices into opened_mods: {1, 0} over mods a, b yields b, a.
    for (const size_t index : context->opened_mods_order) {
        ids.push_back(context->opened_mods[index].manifest.mod_id);
    }
    return ids;
}

}  // namespace vorn::testing
