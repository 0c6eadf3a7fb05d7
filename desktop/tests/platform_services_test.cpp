#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "desktop/platform_services.h"
#include "desktop/tests/fake_module/fake_modules.h"

namespace vorn::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no exception)";
}

void write_zeros(const fs::path& path, size_t size) {
    std::ofstream out(path, std::ios::binary);
    const std::string zeros(size, '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

TEST(PlatformServices, RomDumpMustHoldExactly32MiB) {
    ScratchFolder scratch;
    const fs::path exact = scratch.path() / "exact.z64";
    const fs::path longer = scratch.path() / "longer.z64";
    const fs::path shorter = scratch.path() / "shorter.z64";
    write_zeros(exact, rom_dump_size);
    write_zeros(longer, rom_dump_size + 1);
    write_zeros(shorter, rom_dump_size - 1);

    EXPECT_EQ(read_rom_dump(exact.string()).size(), rom_dump_size);
    for (const fs::path& wrong : {longer, shorter, scratch.path()}) {
        EXPECT_EQ(message_of([&] { read_rom_dump(wrong.string()); }),
                  "Packaged ROM is not a 32 MiB dump: " + wrong.string());
    }
    const fs::path missing = scratch.path() / "missing.z64";
    EXPECT_EQ(message_of([&] { read_rom_dump(missing.string()); }),
              "Packaged ROM unavailable (" + missing.string() + "): No such file or directory");
}

TEST(PlatformServices, StorageFolderFollowsTheXdgDataHome) {
    ScratchFolder scratch;
    setenv("XDG_DATA_HOME", (scratch.path() / "data").c_str(), 1);
    setenv("HOME", (scratch.path() / "home").c_str(), 1);
    EXPECT_EQ(default_storage_folder(), (scratch.path() / "data" / "Dunehaven64").string());
    EXPECT_TRUE(fs::is_directory(scratch.path() / "data" / "Dunehaven64"));

    setenv("XDG_DATA_HOME", "", 1);
    EXPECT_EQ(default_storage_folder(), (scratch.path() / "home" / ".local" / "share" / "Dunehaven64").string());

    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_EQ(message_of([] { default_storage_folder(); }),
              "Storage directory unavailable: neither XDG_DATA_HOME nor HOME is set");

    // A file where the folder should be.
    setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
    write_zeros(scratch.path() / "Dunehaven64", 1);
    EXPECT_EQ(message_of([] { default_storage_folder(); }).rfind("Storage directory unavailable: cannot create ", 0),
              0u);
}

}  // namespace
}  // namespace vorn::desktop
