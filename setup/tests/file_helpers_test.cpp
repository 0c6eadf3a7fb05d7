/*
 * Exercises the setup's file reading, writing, hashing and copying on real files in temporary
 * folders. Round trips prove that bytes survive unchanged, and failure cases compare the complete
 * error text, because that text must name the path and, where known, the cause. The hostile-file
 * helpers plant links, folders and other awkward entries at a chosen name, and the tests then
 * check that reads refuse them and writes replace them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "setup/file_helpers.h"
#include "setup/setup_error.h"
#include "setup/tests/support/temp_folder.h"
#include "testing/hostile_files/hostile_files.h"

namespace vorn::setup {
namespace {

using testing::TempFolder;
using testing::slurp;

// Turns the outcome of a call into text, so that success and failure can be compared with one
// EXPECT_EQ. Only SetupError is caught; another exception type escapes and fails the test.
template <typename Call>
std::string setup_error_of(Call call) {
    try {
        call();
    } catch (const SetupError& error) {
        return error.what();
    }
    return "no error";
}

TEST(FileHelpers, ReadsAndWritesEveryByteUnchanged) {
    TempFolder folder;
    // Holds what a text-mode or C-string path would damage: CR LF pairs, a zero byte and the
    // values 0x80 to 0xFF. The zero is appended separately because a literal would end at it. That
    // makes 5 + 1 + 128 = 134 bytes.
    std::string bytes = "a\r\nb\n";
    bytes.push_back('\0');
    for (int value = 0x80; value <= 0xFF; ++value) bytes.push_back(static_cast<char>(value));
    const auto file = folder / "bytes.bin";
    write_file(file, bytes);
    EXPECT_EQ(read_file(file), bytes);

    write_file(file, "");
    EXPECT_EQ(read_file(file), "");
    // The SHA-256 of zero bytes, so an empty file is hashed like any other and is not an error.
    EXPECT_EQ(file_sha256(file), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // A longer old file is cut to exactly the new bytes.
    write_file(file, "a much longer old content");
    write_file(file, "new");
    EXPECT_EQ(read_file(file), "new");
}

TEST(FileHelpers, FailuresNameThePath) {
    TempFolder folder;
    const auto missing = folder / "missing.bin";
    EXPECT_EQ(setup_error_of([&] { read_file(missing); }), "Cannot read " + missing.string());
    EXPECT_EQ(setup_error_of([&] { read_file(folder.path()); }),
              "Cannot read " + folder.path().string() + ": is a folder");
    const auto fifo = folder / "fifo";
    // A plain blocking open of a pipe without a writer would wait forever, so the refusal has to
    // come without such an open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(setup_error_of([&] { read_file(fifo); }), "Cannot read " + fifo.string() + ": is a named pipe");
    const auto big = folder / "big.toml";
    {
        std::ofstream out(big, std::ios::binary);
        // One byte over the 1 MiB limit passed below. The inner scope closes the stream, so the
        // full size is on disk before the read.
        out << std::string((std::size_t{1} << 20) + 1, 'x');
    }
    EXPECT_EQ(setup_error_of([&] { read_file(big, std::uintmax_t{1} << 20); }),
              "Cannot read " + big.string() + ": is larger than 1 MiB");
    std::filesystem::resize_file(big, small_file_limit + 1);  // sparse: no disk is used
    // Without an explicit limit, small_file_limit applies, which the message shows as 64 MiB.
    EXPECT_EQ(setup_error_of([&] { read_file(big); }), "Cannot read " + big.string() + ": is larger than 64 MiB");
    EXPECT_EQ(setup_error_of([&] { file_sha256(missing); }), "Cannot read " + missing.string());

    const auto in_missing_folder = folder / "no-folder" / "out.bin";
    EXPECT_EQ(setup_error_of([&] { write_file(in_missing_folder, "x"); }), "Cannot write " + in_missing_folder.string());
    // A failed write must not create the parent folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(folder / "no-folder"));

    std::filesystem::create_directories(folder / "a-folder" / "inside");
    EXPECT_EQ(setup_error_of([&] { write_file(folder / "a-folder", "x"); }),
              "Cannot write " + (folder / "a-folder").string() + ": is a folder");
}

// The hostile-file table: files that are not regular ones or are too large
// are refused at once, naming the cause; the others are read.
TEST(FileHelpers, HostileFilesAreRefusedWithTheirCause) {
    namespace fs = std::filesystem;
    namespace hostile = vorn::testing::hostile_files;
    hostile::for_each_hostile_file("receipt.json", false,
                                   [](const hostile::HostileFolder&, const fs::path& path, const hostile::HostileCase& c) {
        // An empty refused_as marks a case that has to be readable.
        if (*c.refused_as) {
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means the message begins with this text. Whatever follows the cause is left open.
            EXPECT_EQ(setup_error_of([&] { read_file(path); }).rfind("Cannot read " + path.string() + ": " +
                                                                       c.refused_as, 0),
                      0u);
        } else {
            EXPECT_NO_THROW(read_file(path));
        }
    });
}

// A durable write replaces what stands at its temporary's name and at the
// file's own, a planted link included, without writing through it.
TEST(FileHelpers, DurableWritesNeverFollowPlantedLinks) {
    namespace fs = std::filesystem;
    namespace hostile = vorn::testing::hostile_files;
    hostile::HostileFolder folder;
    const fs::path receipt = folder.path() / "game" / "receipt.json";
    folder.plant(hostile::Hostile::link_outside, receipt);
    // Appending with += extends the file name itself, giving receipt.json.tmp, where the /
    // operator would add a path component.
    folder.plant(hostile::Hostile::link_outside, fs::path(receipt) += ".tmp");
    write_file_durably(receipt, "{}\n");
    EXPECT_EQ(read_file(receipt), "{}\n");
    EXPECT_FALSE(fs::is_symlink(receipt));
    // symlink_status looks at the entry itself, so a leftover link is noticed even if its target
    // is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(receipt) += ".tmp")));
    EXPECT_TRUE(folder.outside_unchanged());
    fs::create_directories(folder.path() / "blocked" / "in");
    // The cause is in the system's wording here, unlike the "is a folder" of write_file.
    EXPECT_EQ(setup_error_of([&] { write_file_durably(folder.path() / "blocked", "x"); }),
              "Cannot write " + (folder.path() / "blocked").string() + ": Is a directory");
}

// Every file the setup writes (the work folder's ROM copy and
// configuration, the probe sources, the install temporary) is made anew:
// what another program or a crash left at its name is replaced, never
// written through or waited on; only a folder there stops the write.
TEST(FileHelpers, WritesReplaceWhatStandsAtTheNameWithoutFollowingIt) {
    namespace fs = std::filesystem;
    namespace hostile = vorn::testing::hostile_files;
    // Both flush modes must treat the entry at the name alike.
    for (const Flush flush : {Flush::no, Flush::to_disk}) {
        hostile::for_each_hostile_file("work/vorn.toml", false, [&](const hostile::HostileFolder&, const fs::path& path,
                                                                    const hostile::HostileCase& c) {
            const std::string error = setup_error_of([&] { write_file(path, "new bytes", flush); });
            if (c.kind == hostile::Hostile::folder) {
                EXPECT_EQ(error, "Cannot write " + path.string() + ": is a folder");
                return;
            }
            EXPECT_EQ(error, "no error");
            // Checked without following links, since read_file alone would also succeed through a
            // link. The assertion leaves just this callback, and the remaining cases still run.
            ASSERT_EQ(fs::symlink_status(path).type(), fs::file_type::regular);
            EXPECT_EQ(read_file(path), "new bytes");
        });
    }
}

TEST(FileHelpers, CopyReadsTheWholeSourceFirst) {
    TempFolder folder;
    const auto source = folder.write("source.bin", "content");
    // Opening the destination for writing before the source was read would empty the file in a
    // copy onto itself. The setup:: prefix is needed because path arguments also bring
    // std::filesystem::copy_file into the lookup.
    setup::copy_file(source, source);
    EXPECT_EQ(slurp(source), "content");

    const auto destination = folder / "copy.bin";
    setup::copy_file(source, destination);
    EXPECT_EQ(slurp(destination), "content");

    const auto existing = folder.write("existing.bin", "keep me");
    const auto missing = folder / "missing.bin";
    // A missing source is reported before the destination is touched: an existing file keeps its
    // content and a new one is not created.
    EXPECT_EQ(setup_error_of([&] { setup::copy_file(missing, existing); }), "Cannot read " + missing.string());
    EXPECT_EQ(slurp(existing), "keep me");
    EXPECT_EQ(setup_error_of([&] { setup::copy_file(missing, folder / "new.bin"); }), "Cannot read " + missing.string());
    EXPECT_FALSE(std::filesystem::exists(folder / "new.bin"));

    std::filesystem::create_directories(folder / "in-the-way" / "inside");
    EXPECT_EQ(setup_error_of([&] { setup::copy_file(source, folder / "in-the-way"); }),
              "Cannot write " + (folder / "in-the-way").string() + ": is a folder");
}

}  // namespace
}  // namespace vorn::setup
