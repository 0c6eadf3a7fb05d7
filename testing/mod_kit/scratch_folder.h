// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace vorn::testing::mod_kit {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "vorn-mods");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The whole file as text; empty when it does not exist.
std::string read_text(const std::filesystem::path& path);
// Writes the text, creating parent folders.
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace vorn::testing::mod_kit
