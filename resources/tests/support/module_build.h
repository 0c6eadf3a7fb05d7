// Builds a game module as the setup does: the generated sources and the
// staged module_main.c, each compiled with the setup's own arguments for this
// host, linked into one shared object.
#pragma once

#include <filesystem>
#include <string>

namespace vorn::resources_test {

struct ModuleBuild {
    std::filesystem::path module;  // the linked module
    bool built = false;            // every compile and the link exited with 0
    std::string log;               // everything the compiler and the linker wrote
};

// Builds into `folder` (emptied first) with the compiler driver `driver`
// ("gcc" or "clang"), the sources of `generated_dir` and the ROM digest
// `rom_sha1`.
ModuleBuild build_module(const std::string& driver, const std::filesystem::path& generated_dir,
                         const std::filesystem::path& folder, const std::string& rom_sha1);

}  // namespace vorn::resources_test
