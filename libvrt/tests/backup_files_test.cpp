#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "files/files.h"
#include "libvrt/src/backup_files.h"
#include "libvrt/src/mods/config/config.h"
#include "libvrt/src/mods/config/config_storage.h"
#include "libvrt/src/mods/mods_list_file.h"
#include "libvrt/tests/support/mod_test_context.h"
#include "testing/hostile_files/hostile_files.h"

namespace {

namespace fs = std::filesystem;

class BackupFilesTest : public ::testing::Test {
protected:
    BackupFilesTest() {
        folder = fs::temp_directory_path() / ("vorn-backup-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "save.bin";
        temp = folder / "save.bin.temp";
        bak = folder / "save.bin.bak";
    }
    ~BackupFilesTest() override { fs::remove_all(folder); }

    static void put(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string contents(const fs::path& path) {
        std::ifstream input(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(input), {});
    }
    // What a reader of the file gets, the backup fallback included; "none"
    // when neither can be read.
    std::string reader_sees() {
        const std::optional<std::string> text = vrt::read_with_backup(
            file, [](const fs::path& path) { return vorn::files::try_read_text(path, 1 << 20); });
        return text.value_or("none");
    }

    fs::path folder, file, temp, bak;
};

TEST_F(BackupFilesTest, FirstWriteMakesNoBackup) {
    EXPECT_TRUE(vrt::write_with_backup(file, "first", 1 << 20));
    EXPECT_EQ(contents(file), "first");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(bak));
}

TEST_F(BackupFilesTest, ReplacingKeepsThePreviousVersionAsBackup) {
    for (const char* text : {"one", "two", "three"}) {
        EXPECT_TRUE(vrt::write_with_backup(file, text, 1 << 20));
    }
    EXPECT_EQ(contents(file), "three");
    EXPECT_EQ(contents(bak), "two");
    EXPECT_FALSE(fs::exists(temp));
    // The backup is its own file: a file left at the temporary's name does
    // not change it.
    put(temp, "four, unfinished");
    EXPECT_EQ(contents(bak), "two");
    EXPECT_EQ(reader_sees(), "three");
}

TEST_F(BackupFilesTest, ADirectoryInTheWayFailsWithoutLosingData) {
    for (const fs::path& blocked : {bak, temp}) {
        SCOPED_TRACE(blocked);
        fs::remove_all(folder);
        fs::create_directories(folder);
        put(file, "current");
        fs::create_directories(blocked / "inside");
        EXPECT_FALSE(vrt::write_with_backup(file, "new", 1 << 20));
        EXPECT_EQ(contents(file), "current");
        EXPECT_EQ(reader_sees(), "current");
    }
}

TEST_F(BackupFilesTest, TheFileItselfBeingADirectoryFails) {
    fs::create_directories(file / "inside");
    EXPECT_FALSE(vrt::write_with_backup(file, "new", 1 << 20));
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_FALSE(fs::exists(temp));
}

// The backup is read whenever the file cannot be: missing, or something
// that is not a regular file in its place. An empty file is a file.
TEST_F(BackupFilesTest, ReadersFallBackToTheBackupWhenTheFileCannotBeRead) {
    EXPECT_EQ(reader_sees(), "none");
    put(bak, "previous");
    EXPECT_EQ(reader_sees(), "previous");
    fs::create_directories(file / "inside");
    EXPECT_EQ(reader_sees(), "previous");
    fs::remove_all(file);
    put(file, "");
    EXPECT_EQ(reader_sees(), "");
}

// A crash leaves some of the files behind; whatever is left, readers get a
// complete version and the next write goes through.
TEST_F(BackupFilesTest, LeftoversOfACrashAreHarmless) {
    struct Case {
        const char* stage;
        const char* file;  // null = absent
        const char* temp;
        const char* bak;
        const char* reader_sees;
    };
    const Case cases[] = {
        {"while writing the temp file", "v2", "v3 half", "v1", "v2"},
        {"after flushing the temp file", "v2", "v3", "v1", "v2"},
        {"after keeping the backup", "v2", "v3", "v2", "v2"},
        {"first save, temp written", nullptr, "v1", nullptr, "none"},
        {"file lost, backup left", nullptr, nullptr, "v1", "v1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (c.file) put(file, c.file);
        if (c.temp) put(temp, c.temp);
        if (c.bak) put(bak, c.bak);
        EXPECT_EQ(reader_sees(), c.reader_sees);

        EXPECT_TRUE(vrt::write_with_backup(file, "next", 1 << 20));
        EXPECT_EQ(contents(file), "next");
        EXPECT_EQ(contents(bak), c.file ? c.file : c.bak ? c.bak : "");
        EXPECT_FALSE(fs::exists(temp));
    }
}

}  // namespace

// The mod system's readers over the table of hostile files: "mods.json" and
// a mod's settings file fall back to their ".bak" copies whatever stands in
// their place, a mod folder's files are absent or refused (the scan goes on
// and never throws), and the writers of these files never follow a link
// planted at their temporary's name.
namespace hostile_mod_files {
namespace {

namespace fs = std::filesystem;
namespace hostile = vorn::testing::hostile_files;
using vorn::testing::mod_kit::read_text;
using vorn::testing::mod_kit::write_text;
using Ids = std::unordered_set<std::string>;

class HostileModFilesTest : public vorn::testing::ModContextTest {
protected:
    // A mod "m" with one Number option "volume" (default 50).
    static vrt::config::Config volume_config() {
        vrt::config::Config config;
        config.add_number_option("volume", "Volume", "", 0, 100, 1, 0, false, 50.0, false);
        config.set_id("m");
        config.set_mod_version("1.0.0");
        return config;
    }
};

// After each fallback the first write (the list the start read, written
// back) leaves the backup as it was: a file the reader fell back from never
// replaces it, and the next start still has the list, also where the write
// fails (a folder in the file's place).
TEST_F(HostileModFilesTest, TheModListFallsBackToItsBackupWhichOutlivesTheNextWrite) {
    add_folder_mod("a");
    add_folder_mod("b", {{"enabled_by_default", false}});
    const std::string backup_text = R"({"enabled_mods": ["b"], "mod_order": ["b", "a"]})";
    const fs::path backup = list_path.string() + ".bak";
    write_text(backup, backup_text);
    hostile::for_each_hostile_file(list_path, true, [&](const hostile::HostileFolder&, const fs::path&,
                                                        const hostile::HostileCase& c) {
        EXPECT_TRUE(scan().empty());
        EXPECT_EQ(context->enabled_mods, Ids{"b"});
        EXPECT_EQ(order(), (std::vector<std::string>{"b", "a"}));

        EXPECT_EQ(vrt::mods::write_mods_list_file(list_path, "", context->enabled_mods, order()),
                  c.kind != hostile::Hostile::folder);
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(backup))) << "the backup was replaced by the file";
        ASSERT_EQ(fs::file_size(backup), backup_text.size()) << "the backup was replaced by the file";
        EXPECT_EQ(read_text(backup), backup_text);
        context->set_mod_enabled("b", false, false);
        EXPECT_TRUE(scan().empty());
        EXPECT_EQ(context->enabled_mods, Ids{"b"}) << "the next start lost the list";
        EXPECT_EQ(order(), (std::vector<std::string>{"b", "a"}));
    });
}

TEST_F(HostileModFilesTest, ASettingsFileFallsBackToItsBackupWhichOutlivesTheNextWrite) {
    const fs::path file = storage / "mod_config" / "m.json";
    const std::string backup_text = R"({"mod_id": "m", "storage": {"volume": 99}})";
    const fs::path backup = file.string() + ".bak";
    write_text(backup, backup_text);
    hostile::for_each_hostile_file(file, true, [&](const hostile::HostileFolder&, const fs::path&,
                                                   const hostile::HostileCase& c) {
        vrt::config::Config config = volume_config();
        EXPECT_TRUE(vrt::config::parse_mod_config_storage("m", config));
        EXPECT_EQ(config.get_value("volume"), vrt::config::OptionValue(99.0));

        EXPECT_EQ(config.save_storage(), c.kind != hostile::Hostile::folder);
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(backup))) << "the backup was replaced by the file";
        ASSERT_EQ(fs::file_size(backup), backup_text.size()) << "the backup was replaced by the file";
        EXPECT_EQ(read_text(backup), backup_text);
        vrt::config::Config next_start = volume_config();
        EXPECT_TRUE(vrt::config::parse_mod_config_storage("m", next_start));
        EXPECT_EQ(next_start.get_value("volume"), vrt::config::OptionValue(99.0)) << "the next start lost the value";
    });
}

// A hostile "mod.json" ends that mod with a status (absent, with the
// reader's reason as the detail, or not JSON); a hostile thumbnail is
// absent. Either way the scan opens the other mod and nothing is thrown.
TEST_F(HostileModFilesTest, AModFolderFileNeverStopsTheScan) {
    add_folder_mod("good");
    add_folder_mod("m");
    for (const char* name : {"mod.json", "thumb.dds"}) {
        SCOPED_TRACE(name);
        const bool manifest = std::string(name) == "mod.json";
        hostile::for_each_hostile_file(mods_folder / "m" / name, true,
                                       [&](const hostile::HostileFolder&, const fs::path&, const hostile::HostileCase& c) {
            std::vector<vrt::mods::ModOpenFailure> failures;
            ASSERT_NO_THROW(failures = scan());
            EXPECT_NO_THROW(index_of("good"));
            if (!manifest) {
                EXPECT_TRUE(failures.empty());
                EXPECT_EQ(context->thumbnail_of("m").size(), *c.refused_as ? 0u : read_text(mods_folder / "m" / name).size());
                return;
            }
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].status, *c.refused_as ? vrt::mods::open_status::no_manifest
                                                         : vrt::mods::open_status::failed_to_parse_manifest);
            if (*c.refused_as) {
                EXPECT_EQ(failures[0].detail.rfind(std::string("mod.json ") + c.refused_as, 0), 0u)
                    << failures[0].detail;
            } else {
                EXPECT_EQ(failures[0].detail, "");
            }
        });
        add_folder_mod("m");
    }
}

TEST_F(HostileModFilesTest, WritersNeverFollowALinkAtTheirTemporaryName) {
    hostile::HostileFolder outside;
    const fs::path settings = storage / "mod_config" / "m.json";
    for (const fs::path& file : {list_path, settings}) {
        outside.plant(hostile::Hostile::link_outside, file.string() + ".temp");
        outside.plant(hostile::Hostile::link_outside, file.string() + ".bak");
    }
    ASSERT_TRUE(vrt::mods::write_mods_list_file(list_path, "story", {"a"}, {"a"}));
    ASSERT_TRUE(vrt::mods::write_mods_list_file(list_path, "story", {"b"}, {"b"}));
    vrt::config::Config config = volume_config();
    ASSERT_TRUE(config.save_storage());
    ASSERT_TRUE(config.save_storage());
    EXPECT_TRUE(outside.outside_unchanged());
    EXPECT_NE(read_text(list_path).find("\"b\""), std::string::npos);
    EXPECT_NE(read_text(list_path.string() + ".bak").find("\"a\""), std::string::npos);
    EXPECT_NE(read_text(settings).find("\"volume\": 50"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(list_path.string() + ".temp")));
}

}  // namespace
}  // namespace hostile_mod_files
