/*
 * Compiles each generated C source and module_main.c in turn, then links the objects into
 * vorn-game.so. The commands all name one log file, read back after the link so that the caller
 * gets the text together with the result. A failed command shows in the returned flag and does not
 * stop the sequence.
 */
#include "resources/tests/support/module_build.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "setup/command.h"
#include "setup/compilers.h"
#include "setup/platform.h"
#include "testing/build_paths.h"

namespace vorn::resources_test {

namespace fs = std::filesystem;
using namespace vorn::setup;

namespace {

// A log that cannot be opened reads as an empty string.
std::string read_log(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ModuleBuild build_module(const std::string& driver, const fs::path& generated_dir, const fs::path& folder,
                         const std::string& rom_sha1) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const Compiler compiler{driver == "clang" ? "clang" : "gcc", driver, {}, "", {}};
    const Platform target = host_platform();
    const CompileInputs inputs{fs::path(vorn::build_paths::setup_resources()) / "module", generated_dir, rom_sha1};
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(generated_dir)) {
        if (entry.path().extension() == ".c") sources.push_back(entry.path());
    }
    sources.push_back(inputs.module_dir / "module_main.c");
    ModuleBuild build{folder / "vorn-game.so", true, ""};
    std::vector<fs::path> objects;
    const fs::path log = folder / "build.log";
    for (const fs::path& source : sources) {
        objects.push_back(folder / (source.stem().string() + ".o"));
        // The flag stays false after one failure while the remaining sources still compile: exit
        // codes 0, 1, 0 give false.
        build.built &= run_command(Command{driver, compile_args(compiler, target, inputs, source, objects.back()), log,
                                           {}, nullptr}) == 0;
    }
    build.built &= run_command(Command{driver, link_args(compiler, target, objects, build.module), log, {}, nullptr}) == 0;
    build.log = read_log(log);
    return build;
}

}  // namespace vorn::resources_test
