#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::setup::testing {

// A fresh folder below the system's temporary folder, removed with everything
// in it when the object goes away.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

    // Writes a file (parents created) and returns its path.
    std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const;
    // Writes a /bin/sh script with the given body and makes it executable.
    std::filesystem::path script(const std::filesystem::path& name, std::string_view body) const;

private:
    std::filesystem::path path_;
};

std::string slurp(const std::filesystem::path& file);

}  // namespace vorn::setup::testing
