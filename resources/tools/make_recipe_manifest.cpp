// make_recipe_manifest <Vrc> <rom.z64> <recipe folder> <work folder>
// Runs the recompiler once on the ROM with the recipe's configuration
// template and symbol list, as the setup does, checks its output as the
// setup does, and writes the recipe's manifest "generated.json": the ROM's
// SHA-1, the SHA-256 of the two recipe files and of every generated file.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "setup/command.h"
#include "setup/digest.h"
#include "setup/file_helpers.h"
#include "setup/recompiler_config.h"

namespace fs = std::filesystem;
using namespace vorn::setup;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_recipe_manifest <Vrc> <rom.z64> <recipe folder> <work folder>\n");
        return 2;
    }
    const fs::path recompiler = argv[1], rom = fs::absolute(argv[2]), recipe = argv[3], work = fs::absolute(argv[4]);
    const fs::path log = work / "recompile.log";
    try {
        fs::remove_all(work);
        fs::create_directories(work);
        const fs::path generated = work / "generated";
        vorn::setup::copy_file(recipe / "vorn.syms.toml", work / "vorn.syms.toml");
        write_file(work / "vorn.toml", fill_config_template(read_file(recipe / "vorn.toml"), rom, generated));
        const int exit_code = run_command(Command{recompiler, {path_to_utf8(work / "vorn.toml")}, log, {}, nullptr});
        if (exit_code != 0) {
            std::fprintf(stderr, "%s", read_file(log).c_str());
            throw std::runtime_error("Vrc failed (exit " + std::to_string(exit_code) + ")");
        }
        validate_recompiler_output(generated, read_file(log));

        nlohmann::json manifest;
        manifest["schema"] = 1;
        manifest["rom_sha1"] = sha1_hex(read_file(rom));
        manifest["symbols_sha256"] = file_sha256(recipe / "vorn.syms.toml");
        manifest["config_sha256"] = file_sha256(recipe / "vorn.toml");
        manifest["files"] = hash_tree(generated);
        write_file(recipe / "generated.json", manifest.dump(2) + "\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_recipe_manifest: %s\n", error.what());
        return 1;
    }
    return 0;
}
