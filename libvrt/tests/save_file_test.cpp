/*
 * Checks how a game's save memory travels between guest memory, the save buffer and the file on
 * disk. A test puts files in place first, then calls start(), which loads the buffer and lets the
 * writer run; changes go in by DMA or save_write_bytes and reach the file later, from the writer.
 * Since that happens in the background, tests either wait on the running count of writes or call
 * stop(), which ends the writer after its last flush. The buffer is read back through guest
 * memory.
 */
#include "libvrt/src/save_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "guestcore/guest_memory.h"
#include "guestcore/runtime_flags.h"
#include "guestos/threads.h"
#include "libvrt/src/base_exports.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/guest_heap.h"
#include "libvrt/src/mod_services.h"
#include "libvrt/src/mods/mod_api_exports.h"
#include "libvrt/src/pi_completion.h"
#include "libvrt/src/pi_dma.h"
#include "testing/kit/burst_time.h"
#include "testing/kit/guest_test_kit.h"
#include "testing/kit/wait_until.h"
#include "testing/hostile_files/hostile_files.h"
#include "testing/mod_kit/vmod_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using vrt::SaveType;

// Also the stem of the default save file: save_path() expects saves/save-test-game.bin.
constexpr const char* game_id = "save-test-game";

void ignore_reply(uint32_t) {}
void ignore_event() {}

// Gives nullopt for a missing file, so that a test can tell it from an empty one, which gives an
// empty vector.
std::optional<Bytes> read_file(const fs::path& path) {
    if (!fs::is_regular_file(path)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the parent folders itself, because tests call it before start(), when the saves folder
// does not exist yet.
void write_file(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each test starts the save unit for a game of the given save type in a
// fresh storage folder, and ends the runtime so the writer leaves.
class SaveFileTest : public vorn::testing::GuestTest {
protected:
    // The process id and the counter together give each test its own folder, also when test
    // processes run side by side. The exit flag has to be cleared here: stop() leaves it set, and
    // a writer started under it would see the runtime as ended.
    SaveFileTest() {
        storage = fs::temp_directory_path() / ("vorn-save-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
        fs::remove_all(storage);
        fs::create_directories(storage);
        vrt::set_storage_folder(storage);
        vrt::GameEntry entry;
        entry.display_name = "Save test";
        entry.game_id = game_id;
        vrt::register_game(entry);
        vrt::start_game(game_id, "");
        vrt::set_pi_completion({&ignore_reply, &ignore_event});
        vrt::runtime_exited.store(false);
    }
    // Calls stop() even where the test has already done so, so stopping twice must work. The
    // writer has to be gone before the folder is removed, or it could still write there. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    ~SaveFileTest() override {
        stop();
        std::error_code ignored;
        fs::remove_all(storage, ignored);
    }
    void start(SaveType type) {
        vrt::set_save_type(type);
        vrt::init_save(rdram);
    }
    // The flag is set before the join, because the writer leaves only once the runtime has ended;
    // the other order would wait for a thread with no reason to finish.
    void stop() {
        vrt::runtime_exited.store(true);
        vrt::join_save_thread();
    }
    // Waits until the writer has written `writes` times in all, as long as
    // only a stuck writer takes (each write flushes the file to the disk).
    void wait_for_writes(uint64_t writes) {
        // The count only grows, so a test that starts from an unknown value passes its earlier
        // reading plus the writes it expects. A failed ASSERT_GE leaves this helper only, and the
        // calling test goes on.
        vorn::testing::wait_until([&] { return vrt::save_file_writes() >= writes; }, std::chrono::seconds(30));
        ASSERT_GE(vrt::save_file_writes(), writes);
    }
    // Copies from the save buffer to guest memory at 0x80100000 and from there to the result, so
    // it overwrites count bytes at that guest address. It shows the buffer and says nothing of the
    // file.
    Bytes buffer_bytes(uint32_t offset, uint32_t count) {
        vrt::save_read(rdram, static_cast<int32_t>(0x80100000u), offset, count);
        Bytes out(count);
        vrt::read_guest_bytes(rdram, 0x80100000, out.data(), count);
        return out;
    }
    fs::path save_path() const { return storage / "saves" / (std::string(game_id) + ".bin"); }

    static inline int count = 0;
    fs::path storage;
};

TEST_F(SaveFileTest, SramDmaWriteReachesTheFileWithABackup) {
    const Bytes previous(32768, 0x5A);
    write_file(save_path(), previous);
    start(SaveType::sram);
    for (uint32_t i = 0; i < 16; ++i) {
        vrt::write_u8(rdram, 0x80000400 + i, static_cast<uint8_t>(0xC0 + i));
    }
    // Read before the DMA: the writer could otherwise finish first, and the test would wait for
    // one write too many.
    const uint64_t before = vrt::save_file_writes();
    // The last argument gives the direction: 1 copies from guest memory to the save, 0 copies
    // back. Device address 0x08000010 is byte 16 of the save, which is why the expected image
    // changes from index 16.
    vrt::do_dma(rdram, 0, static_cast<int32_t>(0x80000400u), 0x08000010, 16, 1);
    Bytes expected = previous;
    for (size_t i = 0; i < 16; ++i) {
        expected[16 + i] = static_cast<uint8_t>(0xC0 + i);
    }
    // Checked before the wait, since the buffer must hold the change at once, whether or not the
    // file does yet.
    EXPECT_EQ(buffer_bytes(0, 48), Bytes(expected.begin(), expected.begin() + 48));
    wait_for_writes(before + 1);
    EXPECT_EQ(read_file(save_path()), expected);
    // The += appends to the file name without a separator, giving save-test-game.bin.bak. The
    // backup holds the file as it was before this write.
    EXPECT_EQ(read_file(fs::path(save_path()) += ".bak"), previous);

    // A DMA read brings the buffer back into guest memory.
    vrt::do_dma(rdram, 0, static_cast<int32_t>(0x80000800u), 0x08000010, 16, 0);
    EXPECT_EQ(vrt::read_u8(rdram, 0x80000800), 0xC0);
    EXPECT_EQ(vrt::read_u8(rdram, 0x8000080F), 0xCF);
}

TEST_F(SaveFileTest, BurstsFoldIntoFewWrites) {
    start(SaveType::eep16k);
    const uint8_t value = 1;
    for (uint32_t i = 0; i < 10; ++i) {
        vrt::save_write_bytes(&value, i, 1);
    }
    wait_for_writes(1);
    // The wait ends at the first write, which may not hold all ten bytes. Stopping flushes the
    // rest, so the file can be compared whole.
    stop();
    // Ten changes in a burst never cost ten file writes.
    EXPECT_LT(vrt::save_file_writes(), 10u);
    EXPECT_EQ(read_file(save_path()), [] {
        Bytes image(2048, 0);
        std::fill_n(image.begin(), 10, 1);
        return image;
    }());
}

TEST_F(SaveFileTest, OneCycleFoldsAtMost129Changes) {
    start(SaveType::eep4k);
    struct Case {
        uint32_t changes;
        uint64_t writes;
    };
    // The writes are the changes divided by 129, rounded up: 129 fit one cycle, 130 need a second
    // for the last one, 258 fill two exactly and 259 start a third.
    const Case cases[] = {{129, 1}, {130, 2}, {258, 2}, {259, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes);
        const uint64_t before = vrt::save_file_writes();
        const auto took = vorn::testing::burst_time([&] {
            for (uint32_t i = 0; i < c.changes; ++i) {
                const uint8_t value = static_cast<uint8_t>(i);
                // The modulo keeps the offset inside the 512-byte save; with at most 259 changes
                // it does not wrap yet.
                vrt::save_write_bytes(&value, i % 512, 1);
            }
        });
        // A slow burst could let a cycle close before it is full, which gives more writes than the
        // table says. The skip leaves the whole test, not just this case.
        if (took > std::chrono::milliseconds(10)) {
            GTEST_SKIP() << "the changes were held up past the writer's 10 ms collecting window";
        }
        wait_for_writes(before + c.writes);
        // Well past the writer's 10 ms collecting window: no further write.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(vrt::save_file_writes() - before, c.writes);
    }
}

TEST_F(SaveFileTest, ChangingTheFileAfterTheRuntimeEndedUnwindsTheGuestThread) {
    start(SaveType::eep4k);
    stop();
    // No answer comes from the ended writer: the exit flag is seen instead.
    EXPECT_THROW(vrt::change_save_file("m", "other"), guestos::thread_terminated);
    // The path must not have moved to the new name when the change was not carried out.
    EXPECT_EQ(vrt::get_save_file_path(), save_path());
}

TEST_F(SaveFileTest, ShortFileLoadsAndTheRestIsZero) {
    write_file(save_path(), Bytes(100, 0x33));
    start(SaveType::eep4k);
    Bytes expected(512, 0);
    std::fill_n(expected.begin(), 100, 0x33);
    EXPECT_EQ(buffer_bytes(0, 512), expected);
}

TEST_F(SaveFileTest, MissingFileFallsBackToTheBackup) {
    write_file(fs::path(save_path()) += ".bak", Bytes(512, 0x44));
    start(SaveType::eep4k);
    EXPECT_EQ(buffer_bytes(0, 512), Bytes(512, 0x44));
}

// Whatever stands in the save's place: what is not a regular file is not
// waited on and the backup serves; a file is read up to the save's size
// (also a 1 TiB sparse one), the rest zero. The first write after that
// keeps as the backup only a save file of the runtime's own (a regular
// file, not a link, within the size of a save file); the good backup stays
// otherwise, and the next start reads what the game had.
TEST_F(SaveFileTest, HostileSaveFilesFallBackOrReadUpToTheSaveSize) {
    namespace hostile = vorn::testing::hostile_files;
    const fs::path backup = fs::path(save_path()) += ".bak";
    write_file(backup, Bytes(512, 0x44));
    start(SaveType::eep4k);
    hostile::for_each_hostile_file(save_path(), false, [&](const hostile::HostileFolder&, const fs::path& path,
                                                           const hostile::HostileCase& c) {
        // Reading and writing are called directly here, not left to the writer, so each case is
        // finished before the next file is put in place.
        vrt::read_save_file();
        Bytes expected(512, 0);
        const bool own_file = c.kind == hostile::Hostile::empty || c.kind == hostile::Hostile::invalid_utf8;
        std::optional<Bytes> previous_version;
        // Three outcomes: a refused file gives the backup's 0x44 bytes, the sparse one gives 512
        // zeros, and another readable file gives its text followed by zeros.
        if (*c.refused_as && c.kind != hostile::Hostile::sparse_terabyte) {
            expected = Bytes(512, 0x44);
        } else if (c.kind != hostile::Hostile::sparse_terabyte) {
            const std::string text = hostile::file_text(path);
            std::copy(text.begin(), text.end(), expected.begin());
            // Only these files become the backup. An empty one counts too, so the expected backup
            // is then an empty file and not the 0x44 bytes.
            if (own_file) previous_version = Bytes(text.begin(), text.end());
        }
        EXPECT_EQ(buffer_bytes(0, 512), expected);

        ::testing::internal::CaptureStderr();  // the failure notice of a folder in the save's place
        vrt::write_save_file();
        ::testing::internal::GetCapturedStderr();
        // symlink_status looks at the entry itself; a plain status call would follow a link and
        // accept it as a regular file.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(backup))) << "the backup was replaced by the save's file";
        // The size comes before the contents, because read_file would take a 1 TiB sparse file
        // whole into memory.
        ASSERT_LE(fs::file_size(backup), 512u) << "the backup was replaced by the save's file";
        EXPECT_EQ(read_file(backup), previous_version.value_or(Bytes(512, 0x44)));
        // What the next start reads: the file where it is one, else the backup.
        EXPECT_EQ(read_file(fs::is_regular_file(fs::symlink_status(path)) ? path : backup), expected);
    });
}

TEST_F(SaveFileTest, FlashRamGameCreatesTheFolderAndWritesNothing) {
    start(SaveType::flashram);
    stop();
    EXPECT_TRUE(fs::is_directory(storage / "saves"));
    EXPECT_TRUE(fs::is_empty(storage / "saves"));
    EXPECT_EQ(vrt::get_save_file_path(), save_path());
}

TEST_F(SaveFileTest, ChangingFilesLeavesNothingOfThePreviousSave) {
    write_file(save_path(), Bytes(512, 0x77));
    write_file(storage / "saves" / "m" / "short.bin", Bytes(8, 0x11));
    start(SaveType::eep4k);
    const uint8_t value = 0x99;
    // There is no wait after this, so the change may still be pending when the file is switched.
    vrt::save_write_bytes(&value, 500, 1);

    vrt::change_save_file("m", "short");
    Bytes expected(512, 0);
    std::fill_n(expected.begin(), 8, 0x11);
    EXPECT_EQ(buffer_bytes(0, 512), expected);
    // The pending change went to the old file before the switch.
    Bytes old_file(512, 0x77);
    old_file[500] = 0x99;
    EXPECT_EQ(read_file(save_path()), old_file);

    // Neither a file nor a backup exists for this name, so the buffer must be all zeros, without
    // the 0x11 bytes of the save before it.
    vrt::change_save_file("m", "fresh");
    EXPECT_EQ(buffer_bytes(0, 512), Bytes(512, 0));
    vrt::save_write_bytes(&value, 0, 1);
    stop();
    const auto fresh = read_file(storage / "saves" / "m" / "fresh.bin");
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ((*fresh)[0], 0x99);
}

TEST_F(SaveFileTest, AModChangesTheSaveFileAndReadsItsPath) {
    start(SaveType::sram);
    vorn::testing::mod_kit::write_mod_folder(storage / "mods" / "user",
                                             {{"mod.json", vorn::testing::mod_kit::mod_json("user", "game")}});
    {
        std::lock_guard lock(vrt::mod_context_mutex);
        vrt::mod_context().add_mod_game_id("game");
        ASSERT_TRUE(vrt::mod_context().discover_mods(storage / "mods").empty());
    }
    vrt::mods::register_config_api_exports();
    vrt::init_guest_heap(rdram, 0x9FFF0000);
    const std::string name = "slot2";
    vrt::write_guest_bytes(rdram, 0x80100000, name.c_str(), name.size() + 1);
    vrt_context ctx{};
    // r4 carries the first argument, the guest address of the name, sign-extended to 64 bits. The
    // result of the second call comes back in r2 as the address of a guest string.
    ctx.r4 = static_cast<uint64_t>(static_cast<int32_t>(0x80100000u));
    vrt::find_ext_base_export("vrt_change_save_file")(rdram, &ctx, 0);
    // The mod passes only a name; the subfolder is the mod's own id, "user".
    const fs::path expected = storage / "saves" / "user" / "slot2.bin";
    EXPECT_EQ(vrt::get_save_file_path(), expected);
    vrt::find_base_export("vrt_get_save_file_path")(rdram, &ctx);
    EXPECT_EQ(vrt::mods::read_guest_string(rdram, static_cast<uint32_t>(ctx.r2)), fs::absolute(expected).string());
}

TEST_F(SaveFileTest, SaveNamesMustStayInsideTheSavesFolder) {
    start(SaveType::eep4k);
    const std::pair<const char*, const char*> bad_names[] = {
        {"", ""}, {"", "."}, {"", ".."}, {"..", "x"}, {".", "x"}, {"m", "a/b"}, {"a/b", "x"}, {"m", "..\\x"},
        {"/tmp", "x"},
    };
    for (const auto& [subfolder, name] : bad_names) {
        EXPECT_THROW(vrt::change_save_file(subfolder, name), std::invalid_argument) << subfolder << " / " << name;
        EXPECT_THROW(vrt::set_save_file_path(subfolder, name), std::invalid_argument) << subfolder << " / " << name;
        // A refused name must leave the current path alone, so this is checked after both calls,
        // for each pair.
        EXPECT_EQ(vrt::get_save_file_path(), save_path());
    }
}

TEST_F(SaveFileTest, FailedWriteIsReportedAndTheDataStays) {
    start(SaveType::eep4k);
    fs::create_directories(fs::path(save_path()) += ".temp");  // a folder where the temporary file goes
    ::testing::internal::CaptureStderr();
    const uint8_t value = 0x21;
    vrt::save_write_bytes(&value, 3, 1);
    // The flush at the end tries the write and fails on the folder; joining the writer also makes
    // sure its message is out before stderr is read.
    stop();
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("Failed to write to the save file."), std::string::npos);
    EXPECT_EQ(buffer_bytes(3, 1), Bytes{0x21});
    EXPECT_FALSE(read_file(save_path()).has_value());
}

TEST_F(SaveFileTest, ChangesAtQuitAreFlushed) {
    start(SaveType::eep4k);
    const uint8_t value = 0x42;
    // Byte 511 is the last of the 512, and nothing waits for the writer, so the flush in stop()
    // must bring it to the file.
    vrt::save_write_bytes(&value, 511, 1);
    stop();
    const auto contents = read_file(save_path());
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->at(511), 0x42);
}

using SaveFileDeathTest = SaveFileTest;

TEST_F(SaveFileDeathTest, CopiesOutsideTheBufferAreFatal) {
    // This type has an empty buffer, so even one byte at offset 0 is outside: 0 + 1 is more than
    // 0.
    start(SaveType::none);
    const uint8_t value = 0;
    EXPECT_DEATH(vrt::save_write_bytes(&value, 0, 1), "offset \\+ count <= save_context.save_buffer.size\\(\\)");
    EXPECT_DEATH(vrt::save_read(rdram, static_cast<int32_t>(0x80000000u), 0, 1), "offset \\+ count");
    EXPECT_DEATH(vrt::save_clear(0, 1, 0), "start \\+ size");
}

}  // namespace
