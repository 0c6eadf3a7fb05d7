// A mod context over a scratch storage folder for the mod-system tests: the
// folders "mods" and "mod_config", "mods.json" as the list path, the mod
// game id "game" registered, a short quiet period for the save thread, and
// helpers that put mods into the mods folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "libvrt/src/mods/mod_context.h"
#include "testing/mod_kit/scratch_folder.h"
#include "testing/mod_kit/vmod_writer.h"

namespace vorn::testing {

class ModContextTest : public ::testing::Test {
protected:
    explicit ModContextTest(std::chrono::milliseconds quiet_period = std::chrono::milliseconds(40));

    // A folder mod "<folder or id>/" holding mod.json and the extra files.
    void add_folder_mod(const std::string& id, const nlohmann::json& extra = nlohmann::json::object(),
                        const std::vector<mod_kit::ModFile>& files = {}, const std::string& folder = "");
    // An archive "<file or id>.vmod" holding mod.json and the extra files.
    void add_zip_mod(const std::string& id, const nlohmann::json& extra = nlohmann::json::object(),
                     const std::vector<mod_kit::ModFile>& files = {}, const std::string& file = "");
    // discover_mods on the mods folder, then apply_mods_list_file.
    std::vector<vrt::mods::ModOpenFailure> scan();
    size_t index_of(const std::string& mod_id);
    // The ids of the load order.
    std::vector<std::string> order();

    mod_kit::ScratchFolder scratch;
    std::filesystem::path storage = scratch.path();
    std::filesystem::path mods_folder = storage / "mods";
    std::filesystem::path list_path = storage / "mods.json";
    std::unique_ptr<vrt::mods::ModContext> context;
};

}  // namespace vorn::testing
