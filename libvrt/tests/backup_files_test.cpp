#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "libvrt/src/backup_files.h"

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
    static std::string read_all(std::ifstream&& input) {
        return std::string(std::istreambuf_iterator<char>(input), {});
    }
    // What a reader of the file gets, the backup fallback included.
    std::string reader_sees() { return read_all(vrt::open_input_with_backup(file, std::ios::binary)); }

    // Writes the new contents the way the save writer does.
    void write_temp(const std::string& text) {
        std::ofstream output = vrt::open_temp_output(file, std::ios::binary);
        ASSERT_TRUE(output.good());
        output << text;
    }

    fs::path folder, file, temp, bak;
};

TEST_F(BackupFilesTest, SuffixesAreAppendedToTheWholeName) {
    EXPECT_EQ(vrt::append_path_suffix("saves/x.bin", ".temp"), fs::path("saves/x.bin.temp"));
    EXPECT_EQ(vrt::append_path_suffix("x", ".bak"), fs::path("x.bak"));
    EXPECT_EQ(vrt::append_path_suffix("x.bin", ".\xC3\xA9"), fs::path("x.bin.\xC3\xA9"));
}

TEST_F(BackupFilesTest, FirstWriteMakesNoBackup) {
    write_temp("first");
    EXPECT_TRUE(vrt::finalize_temp_output(file));
    EXPECT_EQ(contents(file), "first");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(bak));
}

TEST_F(BackupFilesTest, ReplacingKeepsThePreviousVersionAsBackup) {
    for (const char* text : {"one", "two", "three"}) {
        write_temp(text);
        EXPECT_TRUE(vrt::finalize_temp_output(file));
    }
    EXPECT_EQ(contents(file), "three");
    EXPECT_EQ(contents(bak), "two");
    EXPECT_FALSE(fs::exists(temp));
    // The backup is its own file: the next temp write does not change it.
    write_temp("four, unfinished");
    EXPECT_EQ(contents(bak), "two");
    EXPECT_EQ(reader_sees(), "three");
}

TEST_F(BackupFilesTest, MissingTempChangesNothing) {
    put(file, "current");
    put(bak, "older");
    EXPECT_FALSE(vrt::finalize_temp_output(file));
    EXPECT_EQ(contents(file), "current");
    EXPECT_EQ(contents(bak), "older");
}

TEST_F(BackupFilesTest, ADirectoryInTheWayFailsWithoutLosingData) {
    struct Case {
        const char* name;
        fs::path blocked;
    };
    const Case cases[] = {{"backup", bak}, {"temp", temp}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        put(file, "current");
        if (c.blocked != temp) {
            write_temp("new");
        }
        fs::create_directories(c.blocked / "inside");
        EXPECT_FALSE(vrt::finalize_temp_output(file));
        EXPECT_EQ(contents(file), "current");
        EXPECT_EQ(reader_sees(), "current");
        if (c.blocked != temp) {
            EXPECT_EQ(contents(temp), "new");
        }
    }
}

TEST_F(BackupFilesTest, TheFileItselfBeingADirectoryFails) {
    fs::create_directories(file / "inside");
    write_temp("new");
    EXPECT_FALSE(vrt::finalize_temp_output(file));
    EXPECT_EQ(contents(temp), "new");
}

TEST_F(BackupFilesTest, ReadersFallBackToTheBackupOnlyWhenTheFileIsMissing) {
    EXPECT_FALSE(vrt::open_input_with_backup(file, std::ios::binary).good());
    put(bak, "previous");
    EXPECT_EQ(reader_sees(), "previous");
    EXPECT_EQ(read_all(vrt::open_backup_input(file, std::ios::binary)), "previous");
    put(file, "");
    EXPECT_EQ(reader_sees(), "");  // an empty file still opens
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
        {"first save, temp written", nullptr, "v1", nullptr, ""},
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

        write_temp("next");
        EXPECT_TRUE(vrt::finalize_temp_output(file));
        EXPECT_EQ(contents(file), "next");
        EXPECT_EQ(contents(bak), c.file ? c.file : c.bak ? c.bak : "");
        EXPECT_FALSE(fs::exists(temp));
    }
}

}  // namespace
