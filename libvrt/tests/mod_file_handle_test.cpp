/*
 * Checks the readers that fetch a mod's files, one over a zip archive (on disk or in memory) and
 * one over a plain folder, through their common ModFileHandle interface. A test lays out its
 * input, constructs a handle that reports how the open went through a status reference, then asks
 * for names. The load helper folds the answer into one string that keeps a missing file distinct
 * from an empty one. Statuses start at -1, so a constructor that leaves one unwritten fails the
 * check that follows.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "libvrt/src/mods/loose_mod_file_handle.h"
#include "libvrt/src/mods/zip_mod_file_handle.h"
#include "testing/mod_kit/scratch_folder.h"
#include "testing/mod_kit/vmod_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace vrt::mods;
using namespace vorn::testing::mod_kit;

std::string text_of(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// exists and the text of a file, "<absent>" when it does not exist.
std::string load(ModFileHandle& handle, const std::string& name) {
    // Starts true so that a load_file that does not clear the flag yields text instead of
    // "<absent>" and fails the absent cases.
    bool exists = true;
    const std::vector<char> bytes = handle.load_file(name, exists);
    if (!exists) {
        EXPECT_TRUE(bytes.empty());
        return "<absent>";
    }
    return text_of(bytes);
}

// Counts the entries of /proc/self/fd. The descriptor opened for the listing is among them, so
// compare two counts and do not read one as exact.
size_t open_descriptors() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

const std::vector<ModFile> files = {
    {"mod.json", "{\"id\": \"m\"}"},
    {"sub/thumb.png", "PNG bytes"},
    {"empty.txt", ""},
};

TEST(ZipModFileHandleTest, ReadsFromAFileAndFromMemoryByExactName) {
    ScratchFolder scratch;
    write_zip(scratch.path() / "m.vmod", files);
    // Declared before the handles so that it outlives them: the in-memory reader works on this
    // storage, not on a copy.
    const std::vector<uint8_t> bytes = zip_bytes(files);
    ModOpenStatus from_file = -1;
    ModOpenStatus from_memory = -1;
    std::unique_ptr<ModFileHandle> handles[] = {
        std::make_unique<ZipModFileHandle>(scratch.path() / "m.vmod", from_file),
        std::make_unique<ZipModFileHandle>(bytes, from_memory),
    };
    EXPECT_EQ(from_file, 0);
    EXPECT_EQ(from_memory, 0);
    for (auto& handle : handles) {
        EXPECT_TRUE(handle->contains_file("mod.json"));
        EXPECT_FALSE(handle->contains_file("Mod.json"));
        EXPECT_FALSE(handle->contains_file("./mod.json"));
        EXPECT_EQ(load(*handle, "mod.json"), files[0].data);
        EXPECT_EQ(load(*handle, "Mod.json"), "<absent>");
        EXPECT_EQ(load(*handle, "./mod.json"), "<absent>");
        EXPECT_EQ(load(*handle, "sub/thumb.png"), "PNG bytes");
        EXPECT_EQ(load(*handle, "empty.txt"), "");
        EXPECT_EQ(load(*handle, "sub"), "<absent>");
        EXPECT_TRUE(handle->contains_file("empty.txt"));
    }
}

// An archive keeps what names it holds as one digest a name, whatever their
// length; past its entry limit it keeps none, with a message naming it. Reads
// and look-ups find the same either way.
TEST(ZipModFileHandleTest, TheNameIndexIsBoundedAndFindsTheSame) {
    ScratchFolder scratch;
    std::vector<ModFile> entries = files;
    const std::string long_name(1000, 'n');
    // The 200 names share their first 1000 characters and differ in the digits after them, so an
    // index that cut names short would mix them up. Each entry's data is its own number, which
    // shows that the right one was read.
    for (int i = 0; i < 200; ++i) entries.push_back({long_name + std::to_string(i), std::to_string(i)});
    const fs::path path = scratch.path() / "named.vmod";
    write_zip(path, entries);
    // With 3 + 200 = 203 entries, a limit of 203 still keeps the index and 202 drops it, so both
    // sides of the boundary run the same look-ups.
    for (const size_t limit : {entries.size(), entries.size() - 1}) {
        const bool indexed = limit == entries.size();
        ModOpenStatus status = -1;
        ::testing::internal::CaptureStdout();
        ZipModFileHandle handle(path, status, nullptr, limit);
        const std::string message = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(message, indexed ? "" : "Mod archive " + path.string() + ": 203 entries, more than 202: their names "
                                          "are not kept, each read looks in the archive\n");
        // At 8 bytes a name this is at most 203 * 8 = 1624 bytes, while the long names alone
        // exceed 200,000 characters.
        EXPECT_LE(handle.index_bytes(), entries.size() * sizeof(uint64_t)) << limit;
        EXPECT_TRUE(handle.contains_file("mod.json")) << limit;
        EXPECT_FALSE(handle.contains_file("Mod.json")) << limit;
        EXPECT_TRUE(handle.contains_file(long_name + "199")) << limit;
        EXPECT_FALSE(handle.contains_file(long_name)) << limit;
        EXPECT_EQ(load(handle, long_name + "7"), "7") << limit;
        EXPECT_EQ(load(handle, "sub/thumb.png"), "PNG bytes") << limit;
        EXPECT_EQ(load(handle, "thumb.png"), "<absent>") << limit;
    }
}

TEST(ZipModFileHandleTest, WhatIsNotAZipOrDoesNotOpen) {
    ScratchFolder scratch;
    write_text(scratch.path() / "text.vmod", "this is not a zip archive, only some text");
    write_text(scratch.path() / "empty.vmod", "");
    ASSERT_EQ(::mkfifo((scratch.path() / "pipe.vmod").c_str(), 0644), 0);
    fs::create_directory(scratch.path() / "folder.vmod");
    struct Case {
        fs::path path;
        ModOpenStatus status;
        std::string refusal;  // the reader's, after the path
    };
    const Case cases[] = {
        {scratch.path() / "text.vmod", 4, ""},
        {scratch.path() / "empty.vmod", 4, ""},
        {scratch.path() / "missing.vmod", 3, ": No such file or directory"},
        // Never waited on: a writer that never comes would block the open.
        {scratch.path() / "pipe.vmod", 3, " is a named pipe"},
        {scratch.path() / "folder.vmod", 3, " is a folder"},
    };
    for (const Case& c : cases) {
        ModOpenStatus status = -1;
        std::string refusal;
        ZipModFileHandle handle(c.path, status, &refusal);
        EXPECT_EQ(status, c.status) << c.path;
        // An empty expectation demands that no refusal was written. Otherwise the end alone is
        // compared, path plus reason, which leaves the wording before the path free.
        EXPECT_TRUE(c.refusal.empty() ? refusal.empty() : refusal.ends_with(c.path.string() + c.refusal))
            << refusal;
    }
    // A zip without entries is just its 22-byte end record, the smallest valid archive. Cut to 0
    // or 21 bytes it must give 4; whole, it opens with 0.
    const std::vector<uint8_t> valid = raw_zip_bytes({});
    ASSERT_EQ(valid.size(), 22u);
    for (const size_t size : {size_t{0}, size_t{21}}) {
        ModOpenStatus status = -1;
        ZipModFileHandle handle(std::span(valid.data(), size), status);
        EXPECT_EQ(status, 4) << size;
    }
    ModOpenStatus status = -1;
    ZipModFileHandle empty_archive(valid, status);
    EXPECT_EQ(status, 0);
    const std::vector<uint8_t> garbage(64, 'x');
    ZipModFileHandle handle(garbage, status);
    EXPECT_EQ(status, 4);
}

TEST(ZipModFileHandleTest, EntriesThatCannotBeReadInFullAreAbsent) {
    // The archive as a whole opens with 0; the faults lie in single entries and show when one is
    // loaded. "short.txt" has 10 bytes but declares 1000, and "huge.bin" has 4 but declares
    // 0xF0000000, close to 4 GiB.
    const std::vector<uint8_t> bytes = raw_zip_bytes({
        {"good.txt", "all there"},
        {"bad_crc.txt", "damaged", 0x12345678},
        {"short.txt", "ten bytes!", std::nullopt, 1000},
        {"huge.bin", "tiny", std::nullopt, 0xF0000000u},
    });
    ScratchFolder scratch;
    write_text(scratch.path() / "raw.vmod", std::string(bytes.begin(), bytes.end()));
    ModOpenStatus from_memory = -1;
    ModOpenStatus from_file = -1;
    ZipModFileHandle memory(bytes, from_memory);
    ZipModFileHandle file(scratch.path() / "raw.vmod", from_file);
    ASSERT_EQ(from_memory, 0);
    ASSERT_EQ(from_file, 0);
    for (ModFileHandle* handle : {static_cast<ModFileHandle*>(&memory), static_cast<ModFileHandle*>(&file)}) {
        EXPECT_EQ(load(*handle, "good.txt"), "all there");
        EXPECT_EQ(load(*handle, "bad_crc.txt"), "<absent>");
        EXPECT_EQ(load(*handle, "short.txt"), "<absent>");
        EXPECT_EQ(load(*handle, "huge.bin"), "<absent>");
        // Looking up a name does not depend on its data, so an entry that cannot be loaded is
        // still reported as contained.
        EXPECT_TRUE(handle->contains_file("huge.bin"));
    }
}

TEST(ZipModFileHandleTest, AMemoryArchiveIsReadAgainOnEveryLoad) {
    std::vector<uint8_t> bytes = raw_zip_bytes({{"a.txt", "first"}});
    const std::vector<uint8_t> changed = raw_zip_bytes({{"a.txt", "other"}});
    // Equal sizes let the assignment below reuse the vector's buffer. A larger archive could move
    // it and leave the handle pointing at freed memory.
    ASSERT_EQ(bytes.size(), changed.size());
    ModOpenStatus status = -1;
    ZipModFileHandle handle(bytes, status);
    EXPECT_EQ(load(handle, "a.txt"), "first");
    bytes = changed;  // same size, same storage
    EXPECT_EQ(load(handle, "a.txt"), "other");
}

TEST(ZipModFileHandleTest, OpenArchivesHoldNoDescriptorAfterTheirFirstRead) {
    ScratchFolder scratch;
    write_zip(scratch.path() / "m.vmod", files);
    const size_t before = open_descriptors();
    std::vector<std::unique_ptr<ZipModFileHandle>> handles;
    // The handles stay alive in the vector, so one kept descriptor apiece would add 1500 to the
    // count, beyond the common soft limit of 1024.
    for (int i = 0; i < 1500; ++i) {
        ModOpenStatus status = -1;
        handles.push_back(std::make_unique<ZipModFileHandle>(scratch.path() / "m.vmod", status));
        ASSERT_EQ(status, 0) << i;
        ASSERT_EQ(load(*handles.back(), "mod.json"), files[0].data) << i;
    }
    EXPECT_LE(open_descriptors(), before + 1);
    EXPECT_EQ(load(*handles.front(), "sub/thumb.png"), "PNG bytes");
}

TEST(LooseModFileHandleTest, ReadsRegularFilesInsideTheFolderOnly) {
    ScratchFolder scratch;
    const fs::path root = scratch.path() / "mod";
    write_mod_folder(root, {{"sub/file.txt", "nested"}, {"empty.txt", ""}, {"mod.json/inner.txt", "x"}});
    // A real file beside the root gives the escaping names something to hit: their absence then
    // comes from being refused, not from a missing target.
    write_text(scratch.path() / "outside.txt", "outside");
    fs::create_symlink(scratch.path() / "outside.txt", root / "link.txt");
    ModOpenStatus status = -1;
    LooseModFileHandle handle(root, status);
    EXPECT_EQ(status, 0);
    struct Case {
        const char* name;
        const char* expected;
    };
    // Case stores bare pointers, so this string must live as long as the table.
    const std::string absolute = (scratch.path() / "outside.txt").string();
    const Case cases[] = {
        {"sub/file.txt", "nested"},
        {"empty.txt", ""},
        {"mod.json", "<absent>"},  // a folder
        {"link.txt", "outside"},   // links are followed
        {"../outside.txt", "<absent>"},
        {"sub/../../outside.txt", "<absent>"},
        {absolute.c_str(), "<absent>"},
        {"missing.txt", "<absent>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load(handle, c.name), c.expected) << c.name;
        EXPECT_EQ(handle.contains_file(c.name), std::string(c.expected) != "<absent>") << c.name;
    }
}

}  // namespace
