// The desktop's readers of the user's files over the shared table of hostile
// files: the ROM named on the command line, the packaged ROM, the file picked
// in the import dialog and a game module's header. Each answers at once with
// an error naming the cause; nothing waits on a pipe or a device, nothing is
// started, and nothing outside the folder changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "desktop/game/shared_object.h"
#include "desktop/import_copy.h"
#include "desktop/platform_services.h"
#include "desktop/session.h"
#include "testing/hostile_files/hostile_files.h"

namespace vorn::desktop {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using vorn::testing::hostile_files::for_each_hostile_file;
using vorn::testing::hostile_files::HostileCase;
using vorn::testing::hostile_files::HostileFolder;

std::string error_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(HostileInputs, EveryReaderAnswersWithTheCauseAtOnce) {
    struct Reader {
        const char* name;
        // Reads the file as the program does; the error text, empty when none.
        std::function<std::string(const HostileFolder&, const fs::path&)> read;
        // What the error holds for a file the reader takes but cannot use.
        const char* unusable;
    };
    const Reader readers[] = {
        {"the ROM file of vorn.rom",
         [](const HostileFolder& folder, const fs::path& file) {
             return error_of([&] { Session::instance().start_from_file(file, folder.path() / "storage"); });
         },
         "Expected a 32 MiB ROM dump"},
        {"the packaged ROM",
         [](const HostileFolder&, const fs::path& file) { return error_of([&] { read_rom_dump(file.string()); }); },
         "Packaged ROM is not a 32 MiB dump"},
        {"a ROM picked in the import dialog",
         [](const HostileFolder& folder, const fs::path& file) {
             fs::create_directories(folder.path() / "imports");
             return copy_into_import_folder(file.string(), ImportKind::rom, folder.path() / "imports").error;
         },
         "Expected a 32 MiB ROM dump"},
        {"a game module's header",
         [](const HostileFolder&, const fs::path& file) { return game::elf_shared_object_problem(file); },
         "is not an ELF shared object"},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        for_each_hostile_file("chosen.bin", false,
                              [&](const HostileFolder& folder, const fs::path& planted, const HostileCase& hostile) {
                                  const std::string error = reader.read(folder, planted);
                                  if (hostile.refused_as[0] != '\0') {
                                      EXPECT_THAT(error, HasSubstr(planted.string() + " " + hostile.refused_as));
                                  } else {
                                      EXPECT_THAT(error, HasSubstr(reader.unusable));
                                  }
                                  EXPECT_FALSE(Session::instance().session_used);
                                  EXPECT_FALSE(fs::exists(folder.path() / "storage"));
                                  EXPECT_TRUE(!fs::exists(folder.path() / "imports") ||
                                              fs::is_empty(folder.path() / "imports"));
                              });
    }
}

}  // namespace
}  // namespace vorn::desktop
