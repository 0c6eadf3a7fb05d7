// The files of a mod that is a plain folder. Names may reach into
// subfolders but never out of the mod's folder: absolute names and ".."
// components are absent. Links are followed; anything but a regular file
// of at most max_mod_entry_size bytes is absent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "libvrt/src/mods/mod_file_handle.h"
#include "libvrt/src/mods/mod_status.h"

namespace vrt::mods {

class LooseModFileHandle final : public ModFileHandle {
public:
    // Always reports 0: the caller has established that root is a folder.
    LooseModFileHandle(std::filesystem::path root, ModOpenStatus& status);

    using ModFileHandle::load_file;
    std::vector<char> load_file(const std::string& name, bool& exists, uint64_t max_size,
                                std::string* refusal) override;
    bool contains_file(const std::string& name) override;

private:
    // The path a name stands for inside the folder; nothing for an absolute
    // name or one with a ".." component.
    std::optional<std::string> inside(const std::string& name) const;

    // The folder with a closing separator.
    std::string root_;
};

}  // namespace vrt::mods
