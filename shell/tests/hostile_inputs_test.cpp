// The program's readers of files it does not own, in the shell and in the
// desktop below it, over the shared table of hostile files (a named pipe, a
// folder, a device, a link out of the folder, a 1 TiB sparse file, an empty
// file, invalid UTF-8, JSON nested 100,000 deep): each answers at once with
// an error naming the cause, nothing is started, and nothing outside the
// folder changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop/game/shared_object.h"
#include "desktop/import_copy.h"
#include "desktop/platform_services.h"
#include "desktop/session.h"
#include "shell/gpu_probe.h"
#include "shell/input_recipe.h"
#include "shell/layout_store.h"
#include "shell/native.h"
#include "shell/tests/support/native_rig.h"
#include "testing/hostile_files/hostile_files.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using vorn::testing::hostile_files::for_each_hostile_file;
using vorn::testing::hostile_files::HostileCase;
using vorn::testing::hostile_files::HostileFolder;

// The text of what `read` throws; empty when it returns.
std::string error_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Arms a GPU probe with the manifest the way start-up does, in the folder
// as working folder (the probe writes below its "local").
std::string configure_probe(const fs::path& folder, const fs::path& manifest) {
    const fs::path previous = fs::current_path();
    fs::create_directories(folder / "local");
    fs::current_path(folder);
    testing::NativeRig rig;
    rig.settings.parse_text("vorn.gpu_probe=" + manifest.string() + "\nvorn.probe_out=local/p\nvorn.storage=" +
                            (folder / "storage").string());
    const std::string error = error_of([&] { rig.native->configure(); });
    rig.native.reset();
    fs::current_path(previous);
    return error;
}

TEST(HostileInputs, EveryReaderAnswersWithTheCauseAtOnce) {
    struct Reader {
        const char* name;
        const char* file;  // where the hostile file stands, below the folder
        bool json;
        // Reads the file as the program does; the error text, empty when none.
        std::function<std::string(const HostileFolder&, const fs::path&)> read;
        // What the error holds for a file the reader takes but cannot use.
        const char* unusable;
    };
    const Reader readers[] = {
        {"touch layout", "touch-layout-v2.json", true,
         [](const HostileFolder&, const fs::path& file) { return error_of([&] { FileLayoutStore(file).load(); }); },
         "is not valid JSON"},
        {"input recipe", "recipe.json", true,
         [](const HostileFolder&, const fs::path& file) {
             std::vector<ScriptStep> steps;
             return error_of([&] { load_input_recipe(file.string(), steps); });
         },
         "is not valid JSON"},
        {"GPU probe manifest", "manifest.json", true,
         [](const HostileFolder& folder, const fs::path& file) { return configure_probe(folder.path(), file); },
         "is not valid JSON"},
        {"GPU probe RAM", "case.ram", false,
         [](const HostileFolder&, const fs::path& file) {
             return error_of([&] { read_probe_ram({{"source_ram", file.string()}}); });
         },
         "GPU probe RAM must be 8 MiB"},
        {"the ROM file of vorn.rom", "rom.z64", false,
         [](const HostileFolder& folder, const fs::path& file) {
             return error_of([&] { desktop::Session::instance().start_from_file(file, folder.path() / "storage"); });
         },
         "Expected a 32 MiB ROM dump"},
        {"the packaged ROM", "vorn-ntsc-u.z64", false,
         [](const HostileFolder&, const fs::path& file) {
             return error_of([&] { desktop::read_rom_dump(file.string()); });
         },
         "Packaged ROM is not a 32 MiB dump"},
        {"a ROM picked in the import dialog", "picked.z64", false,
         [](const HostileFolder& folder, const fs::path& file) {
             const fs::path imports = folder.path() / "imports";
             fs::create_directories(imports);
             const desktop::ImportResult result =
                 desktop::copy_into_import_folder(file.string(), desktop::ImportKind::rom, imports);
             EXPECT_TRUE(fs::is_empty(imports)) << "a failed import leaves no copy";
             return result.error;
         },
         "Expected a 32 MiB ROM dump"},
        {"a game module's header", "vorn-game.so", false,
         [](const HostileFolder&, const fs::path& file) { return desktop::game::elf_shared_object_problem(file); },
         "is not an ELF shared object"},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        for_each_hostile_file(reader.file, reader.json,
                              [&](const HostileFolder& folder, const fs::path& planted, const HostileCase& hostile) {
                                  const std::string error = reader.read(folder, planted);
                                  if (hostile.refused_as[0] != '\0') {
                                      EXPECT_THAT(error, HasSubstr(planted.string() + " " + hostile.refused_as));
                                  } else {
                                      EXPECT_THAT(error, HasSubstr(reader.unusable));
                                  }
                              });
    }
    EXPECT_FALSE(desktop::Session::instance().session_used) << "no reader started a game";
}

// Whatever stands where the layout belongs survives the next save: a file
// that can be read is first kept as ".bak"; one that cannot be (a pipe, a
// folder, a device, a file too large to copy) is not replaced at all, and
// the save says why, naming it.
TEST(HostileInputs, AnUnusableLayoutIsKeptBeforeASave) {
    for_each_hostile_file("touch-layout-v2.json", true,
                          [](const HostileFolder&, const fs::path& planted, const HostileCase& hostile) {
                              const fs::path backup = planted.string() + ".bak";
                              FileLayoutStore store(planted);
                              EXPECT_THROW(store.load(), std::exception);
                              const fs::file_type before = fs::symlink_status(planted).type();
                              const std::optional<std::string> saved = store.save({{"version", 1}});
                              if (hostile.refused_as[0] != '\0') {
                                  ASSERT_TRUE(saved.has_value());
                                  EXPECT_THAT(*saved, HasSubstr("Could not save the touch layout to " + planted.string() +
                                                                 ": the file there is kept as it is"));
                                  EXPECT_EQ(fs::symlink_status(planted).type(), before);
                                  EXPECT_FALSE(fs::exists(backup));
                              } else {
                                  EXPECT_EQ(saved, std::nullopt);
                                  EXPECT_TRUE(fs::is_regular_file(backup));
                                  EXPECT_EQ(fs::symlink_status(planted).type(), fs::file_type::regular);
                              }
                          });
}

}  // namespace
}  // namespace vorn::shell
