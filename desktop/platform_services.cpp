#include "desktop/platform_services.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "desktop/module_loader.h"
#include "setup/command.h"
#include "setup/storage_folder.h"

namespace vorn::desktop {

namespace {

constexpr size_t read_block = 65536;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string default_storage_folder() { return setup::path_to_utf8(setup::user_storage_folder()); }

std::vector<uint8_t> read_packaged_rom() {
    // Without a program folder the name stays relative to the working folder.
    const std::filesystem::path folder = game::application_folder();
    return read_rom_dump(setup::path_to_utf8(folder / "vorn-ntsc-u.z64"));
}

std::vector<uint8_t> read_rom_dump(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    if (!file) {
        throw std::runtime_error("Packaged ROM unavailable (" + path + "): " + std::strerror(errno));
    }
    std::vector<uint8_t> rom(rom_dump_size);
    size_t total = 0;
    while (total < rom.size()) {
        const size_t got = std::fread(rom.data() + total, 1, std::min(rom.size() - total, read_block), file.get());
        if (got == 0) {
            break;
        }
        total += got;
    }
    uint8_t extra = 0;
    const size_t beyond = std::fread(&extra, 1, 1, file.get());
    if (total != rom.size() || beyond == 1) {
        throw std::runtime_error("Packaged ROM is not a 32 MiB dump: " + path);
    }
    return rom;
}

}  // namespace vorn::desktop
