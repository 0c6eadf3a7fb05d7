// Paths and facts of the stand-in game modules the test build makes from
// fake_module.c, and a scratch folder per test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "testing/build_paths.h"

namespace vorn::desktop::testing {

// The SHA-1 text the broken variants are built around.
inline const std::string fake_rom_sha1 = "0123456789abcdef0123456789abcdef01234567";

// <build>/desktop/fake_modules/<variant>/vorn-game.so
inline std::filesystem::path fake_module(const std::string& variant) {
    return std::filesystem::path(vorn::build_paths::fake_module_dir()) / variant / "vorn-game.so";
}

// A fresh empty folder (in the temporary folder unless another parent is
// given), removed when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string pattern = (parent / "vorn-module-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(path_, error);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vorn::desktop::testing
