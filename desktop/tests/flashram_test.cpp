/*
 * Exercises an emulated 128 KiB flash save chip whose contents are kept in a file, from its
 * command words up to the runtime calls that reach it. A unit must be loaded before it is used;
 * after that, data go into a page buffer, and program and erase commands change the array and
 * write the file. A table of command sequences checks the file after each sequence, and further
 * tests block, alter or kill saves to show that the last complete image survives. Folders are
 * separate per test, while the recorded notices and FlashRam::instance() are shared by the whole
 * process.
 */
#include "desktop/flashram.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/flashram_port.h"
#include "guestos/errors.h"
#include "libvrt/src/pi_flashram_port.h"
#include "testing/failing_flush/failing_flush.h"
#include "testing/hostile_files/hostile_files.h"
#include "testing/kit/guest_test_kit.h"

namespace {

namespace fs = std::filesystem;
using vorn::desktop::FlashRam;
using Bytes = std::vector<uint8_t>;

// 131072 bytes, or 0x20000: the size of the array and the exact size a save file must have.
constexpr size_t chip = FlashRam::chip_size;

// A fresh folder per test, removed afterwards.
class TempFolder {
public:
    // The process id keeps test processes running side by side apart, and the counter keeps
    // folders within one process apart. A folder left by an earlier process with the same id is
    // cleared first.
    TempFolder() {
        path_ = fs::temp_directory_path() /
                ("vorn-flashram-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// Neighbouring bytes differ, so shifted or swapped data show up: the image starts 3, 10, 17, and
// index 37 gives 262, stored as 6. The pattern repeats every 256 bytes.
Bytes patterned_image() {
    Bytes image(chip);
    for (size_t i = 0; i < chip; ++i) {
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return image;
}

// The stream is closed on return, so a load that follows sees the complete file.
void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Returns nullopt when no regular file is there, which keeps a missing save apart from an empty
// one.
std::optional<Bytes> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!fs::is_regular_file(path) || !in) {
        return std::nullopt;
    }
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The length of the transfer is the size of the buffer handed over.
Bytes dma_read(FlashRam& unit, uint32_t offset, size_t size) {
    Bytes out(size);
    unit.dma_read(offset, out);
    return out;
}

Bytes counting_bytes(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    return bytes;
}

// Puts the byte at the lowest offset into the highest bits, the order in which the chip returns
// words. The patterned image starts 3, 10, 17, 24, so its word at 0 is 0x030A1118.
uint32_t array_word(const Bytes& image, size_t offset) {
    return (uint32_t{image[offset]} << 24) | (uint32_t{image[offset + 1]} << 16) |
           (uint32_t{image[offset + 2]} << 8) | image[offset + 3];
}

// Passes when the action throws Exception, or a type derived from it, with the message somewhere
// in its text. Another standard exception is reported with its own text instead of ending the
// test.
template <typename Exception>
void expect_throws(const std::function<void()>& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const Exception& error) {
        EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "wrong exception type: " << error.what();
    }
}

// One command sequence: the steps with their own expectations, then the
// contents "vorn.fla" must hold (nullopt: no file at all).
struct SequenceCase {
    const char* name;
    // Without a file the steps and the expectation receive an image of 0xFF bytes, the contents of
    // an erased chip.
    bool start_with_file;
    std::function<void(FlashRam&, const Bytes& initial)> steps;
    std::function<std::optional<Bytes>(const Bytes& initial)> expected_file;
};

std::optional<Bytes> unchanged(const Bytes& initial) { return initial; }
// Stricter than an erased image: it expects that no save took place at all.
std::optional<Bytes> no_file(const Bytes&) { return std::nullopt; }

const SequenceCase sequence_cases[] = {
    {"load without a file reads an erased chip and creates nothing", false,
     [](FlashRam& unit, const Bytes&) {
         EXPECT_EQ(unit.read_word(0), 0xFFFFFFFFu);
         // 0x1FF80 is the start of the last 128-byte page, so this read ends exactly at the end of
         // the chip.
         EXPECT_EQ(dma_read(unit, 0x1FF80, 128), Bytes(128, 0xFF));
     },
     no_file},
    {"page program ANDs the page buffer into page 5", true,
     [](FlashRam& unit, const Bytes&) {
         // Programming takes three steps: select page loading, fill the page buffer, then program
         // the page whose number is in the command's low bits. Page 5 starts at 5 * 128 = 0x280.
         unit.command(0xB4000000);
         unit.dma_write(0, counting_bytes(128));
         unit.command(0xA5000005);
         EXPECT_EQ(unit.read_word(0), 0x008C008Cu);  // status mode
         unit.command(0xB4000000);
         EXPECT_EQ(dma_read(unit, 0, 128), Bytes(128, 0xFF));  // page buffer reset
     },
     [](const Bytes& initial) -> std::optional<Bytes> {
         Bytes image = initial;
         for (size_t i = 0; i < 128; ++i) {
             // Programming can only clear bits. For i = 10 the old byte is 0xC9, and 0xC9 & 0x0A
             // leaves 0x08.
             image[0x280 + i] &= static_cast<uint8_t>(i);
         }
         return image;
     }},
    {"page-load word writes fill the page buffer, programming never sets bits", false,
     [](FlashRam& unit, const Bytes&) {
         unit.command(0xB4000000);
         // Only four bytes of the buffer change; the rest stay 0xFF and leave their part of the
         // page alone.
         unit.write_word(0x10, 0xAABBCCDD);
         unit.command(0xA5000000);
         unit.command(0xB4000000);
         unit.dma_write(0, Bytes(128, 0xFF));
         unit.command(0xA5000000);  // all ones leave page 0 as it is
         // Programming leaves the unit in status mode, so array reading has to be selected before
         // the data can be checked.
         unit.command(0xF0000000);
         EXPECT_EQ(unit.read_word(0x10), 0xAABBCCDDu);
         EXPECT_EQ(unit.read_word(0x14), 0xFFFFFFFFu);
     },
     [](const Bytes&) -> std::optional<Bytes> {
         Bytes image(chip, 0xFF);
         image[0x10] = 0xAA;
         image[0x11] = 0xBB;
         image[0x12] = 0xCC;
         image[0x13] = 0xDD;
         return image;
     }},
    {"sector erase clears sector 1 only", true,
     [](FlashRam& unit, const Bytes&) {
         // The first command only chooses what to erase; 0x78 carries it out. The low bits give a
         // page number: page 0x80 starts at 128 * 128 = 0x4000, which is sector 1.
         unit.command(0x4B000080);
         unit.command(0x78000000);
         EXPECT_EQ(unit.read_word(0), 0x008C008Cu);
     },
     [](const Bytes& initial) -> std::optional<Bytes> {
         Bytes image = initial;
         // A sector is 16 KiB, here 0x4000 up to but not including 0x8000.
         std::fill(image.begin() + 0x4000, image.begin() + 0x8000, 0xFF);
         return image;
     }},
    {"chip erase clears everything", true,
     [](FlashRam& unit, const Bytes&) {
         unit.command(0x3C000000);
         unit.command(0x78000000);
     },
     [](const Bytes&) -> std::optional<Bytes> { return Bytes(chip, 0xFF); }},
    {"erase without a chosen kind writes nothing", false,
     [](FlashRam& unit, const Bytes&) {
         unit.command(0x78000000);
         EXPECT_EQ(unit.read_word(0), 0xFFFFFFFFu);  // still read-array mode
     },
     no_file},
    {"a second erase needs a new kind", true,
     [](FlashRam& unit, const Bytes&) {
         unit.command(0x4B000000);
         unit.command(0x78000000);
         unit.command(0xF0000000);
         unit.command(0xB4000000);
         // The zeros act as a marker: a second erase of sector 0 would turn them back into 0xFF.
         unit.dma_write(0, Bytes(128, 0x00));
         unit.command(0xA5000000);
         unit.command(0x78000000);  // erase kind was spent: page 0 stays programmed
     },
     [](const Bytes& initial) -> std::optional<Bytes> {
         Bytes image = initial;
         // The order matters: the whole sector is erased first and page 0 is programmed
         // afterwards.
         std::fill(image.begin(), image.begin() + 0x4000, 0xFF);
         std::fill(image.begin(), image.begin() + 128, 0x00);
         return image;
     }},
    {"status needs two D2 commands in a row", true,
     [](FlashRam& unit, const Bytes& initial) {
         // A single D2 only arms the switch, so the read still returns array data.
         unit.command(0xD2000000);
         EXPECT_EQ(unit.read_word(0), array_word(initial, 0));
         unit.command(0xF0000000);  // clears the armed flag
         unit.command(0xD2000000);
         EXPECT_EQ(unit.read_word(4), array_word(initial, 4));
         unit.command(0xD2000000);
         EXPECT_EQ(unit.read_word(0), 0x008C008Cu);
         // Status mode answers all ones at 0x20000, the first offset past the array, and not the
         // status word.
         EXPECT_EQ(unit.read_word(0x20000), 0xFFFFFFFFu);
         unit.dma_write(0, Bytes(8, 0x12));  // data in status mode are ignored
     },
     unchanged},
    {"identifier by word and by DMA at any offset", true,
     [](FlashRam& unit, const Bytes&) {
         // The identifier is eight bytes long. Word reads return its first word whatever the
         // offset, and a DMA read starts at its first byte even when it asks for 0x104.
         unit.command(0xE1000000);
         EXPECT_EQ(unit.read_word(0x1234), 0x11118001u);
         EXPECT_EQ(unit.read_word(0x20004), 0x11118001u);
         EXPECT_EQ(dma_read(unit, 0x104, 8), (Bytes{0x11, 0x11, 0x80, 0x01, 0x00, 0xC2, 0x00, 0x1D}));
     },
     unchanged},
    {"array reads wrap inside their 32 KiB block and stop at the chip end", true,
     [](FlashRam& unit, const Bytes& initial) {
         unit.command(0xF0000000);
         // The read starts four bytes before 0x8000. Its second half comes from offset 0, the
         // start of the same 32 KiB block, and not from 0x8000.
         const Bytes expected = {initial[0x7FFC], initial[0x7FFD], initial[0x7FFE], initial[0x7FFF],
                                 initial[0],      initial[1],      initial[2],      initial[3]};
         EXPECT_EQ(dma_read(unit, 0x7FFC, 8), expected);
         EXPECT_EQ(unit.read_word(0x40000), 0u);  // past the chip
     },
     unchanged},
    {"data writes in read-array mode are refused and change nothing", true,
     [](FlashRam& unit, const Bytes&) {
         expect_throws<std::runtime_error>([&] { unit.dma_write(0, Bytes(128, 0)); },
                                           "FlashRAM DMA write requires LoadBytePage mode");
         expect_throws<std::runtime_error>([&] { unit.write_word(0, 0); },
                                           "FlashRAM DMA write requires LoadBytePage mode");
         // Page loading exposes the buffer: had the refused zeros reached it, this read would not
         // return all ones.
         unit.command(0xB4000000);
         EXPECT_EQ(dma_read(unit, 0, 128), Bytes(128, 0xFF));
     },
     unchanged},
    {"an unknown command names its top byte in decimal and disarms status", true,
     [](FlashRam& unit, const Bytes& initial) {
         // The unknown command stands between two D2 commands. Because it disarms the first, the
         // second only arms again and the array stays readable. The top byte 0x12 appears in the
         // message as 18.
         unit.command(0xD2000000);
         expect_throws<std::runtime_error>([&] { unit.command(0x12000000); }, "unsupported FlashRAM command: 18");
         unit.command(0xD2000000);
         EXPECT_EQ(unit.read_word(0), array_word(initial, 0));
     },
     unchanged},
};

class FlashRamSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(FlashRamSequenceTest, LeavesTheExpectedSaveFile) {
    const SequenceCase& c = GetParam();
    TempFolder folder;
    const fs::path save = folder.path() / "vorn.fla";
    const Bytes initial = c.start_with_file ? patterned_image() : Bytes(chip, 0xFF);
    if (c.start_with_file) {
        write_file(save, initial);
    }
    FlashRam unit;
    // The empty second argument leaves out the trace callback.
    unit.load(save, {});
    c.steps(unit, initial);
    // Reads the file from the disk and not through the unit, so a change that stayed in memory
    // would be noticed.
    EXPECT_EQ(read_file(save), c.expected_file(initial));
    EXPECT_FALSE(fs::exists(folder.path() / "vorn.fla.pending"));
}

// The case names contain spaces and commas, which test names do not allow, so the index is used. A
// case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Commands, FlashRamSequenceTest, ::testing::ValuesIn(sequence_cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(FlashRamLoadTest, RefusesWrongSizesAndStaysUnusable) {
    TempFolder folder;
    const fs::path save = folder.path() / "vorn.fla";
    FlashRam unit;
    // Even a command is refused before a load, so no mode can be set on a unit without a save
    // path.
    expect_throws<std::logic_error>([&] { unit.write_word(FlashRam::command_offset, 0xF0000000); },
                                    "FlashRAM must be initialized before game startup");
    expect_throws<std::invalid_argument>([&] { unit.load("", {}); }, "FlashRAM save path is empty");
    // One byte short of the chip size; the file is neither padded nor accepted in part.
    write_file(save, Bytes(chip - 1, 0));
    expect_throws<std::runtime_error>([&] { unit.load(save, {}); },
                                      "FlashRAM save must contain exactly 131072 bytes");
    fs::remove(save);
    fs::create_directory(save);  // a folder where the save should be
    expect_throws<std::runtime_error>([&] { unit.load(save, {}); },
                                      "FlashRAM save must contain exactly 131072 bytes");
    // The failed loads have not left a half-ready unit behind: reading is still refused with the
    // error for an uninitialised one.
    expect_throws<std::logic_error>([&] { unit.read_word(0); }, "FlashRAM must be initialized before game startup");
}

// Whatever stands where the save should be, loading refuses it at once
// with the cause (never waiting on a named pipe, never reading 1 TiB), and
// the unit stays unusable.
TEST(FlashRamLoadTest, HostileSaveFilesAreRefused) {
    namespace hostile = vorn::testing::hostile_files;
    hostile::for_each_hostile_file("vorn.fla", false,
                                   [](const hostile::HostileFolder&, const fs::path& save, const hostile::HostileCase& c) {
        FlashRam unit;
        // Where the case gives a reason, the message must also carry the path and that reason.
        // Otherwise the sentence about the size is enough.
        expect_throws<std::runtime_error>([&] { unit.load(save, {}); },
                                          std::string("FlashRAM save must contain exactly 131072 bytes") +
                                              (*c.refused_as ? ": " + save.string() + " " + c.refused_as : ""));
        expect_throws<std::logic_error>([&] { unit.read_word(0); }, "FlashRAM must be initialized before game startup");
    });
}

// A link planted at the pending file's name is replaced, never written through.
TEST(FlashRamSaveTest, APlantedLinkAtThePendingNameIsNotFollowed) {
    namespace hostile = vorn::testing::hostile_files;
    hostile::HostileFolder folder;
    const fs::path save = folder.path() / "vorn.fla";
    folder.plant(hostile::Hostile::link_outside, folder.path() / "vorn.fla.pending");
    FlashRam unit;
    unit.load(save, {});
    Bytes image(chip, 0x42);
    unit.save(FlashRam::Image(image.data(), chip));
    EXPECT_EQ(read_file(save), image);
    EXPECT_TRUE(folder.outside_unchanged());
    // symlink_status looks at the name itself. A plain exists follows links and would miss one
    // whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "vorn.fla.pending")));
}

TEST(FlashRamLoadTest, CreatesTheMissingFolderAndTraces) {
    TempFolder folder;
    const fs::path save = folder.path() / "a" / "b" / "vorn.fla";
    std::vector<std::string> operations;
    FlashRam unit;
    // Records the operation names only. The expected list begins with the command, so loading must
    // not report an operation itself.
    unit.load(save, [&](const char* operation, uint32_t, uint32_t, size_t) { operations.emplace_back(operation); });
    EXPECT_TRUE(fs::is_directory(save.parent_path()));
    // A load creates the folders but no save; the file appears with the first save.
    EXPECT_FALSE(fs::exists(save));
    unit.command(0xE1000000);
    unit.read_word(0);
    EXPECT_EQ(operations, (std::vector<std::string>{"flash_command", "flash_pio_read"}));
}

// What blocks a save, how it is lifted, and what the notice names as the
// cause after "Could not save the game to <save>: ": the system's words, or
// what stands in the way.
struct SaveBlock {
    const char* name;
    std::function<void(const fs::path& folder)> block;
    // Has to restore the folder completely, because the test then compares the old save and saves
    // again.
    std::function<void(const fs::path& folder)> unblock;
    // Part of the notice, including the semicolon that ends the cause, so extra words after the
    // cause would fail the match.
    const char* cause;
};

// Tests run as root, which writes through read-only folders: the save is
// blocked by what stands at its paths, and by the file size limit for a full disk.
const SaveBlock save_blocks[] = {
    {"the pending file's path is a folder",
     [](const fs::path& folder) { fs::create_directory(folder / "vorn.fla.pending"); },
     [](const fs::path& folder) { fs::remove(folder / "vorn.fla.pending"); }, "/vorn.fla.pending is a folder;"},
    {"the save folder is not a folder any more",
     [](const fs::path& folder) {
         // The folder is moved away with the good save inside, and a plain file takes its name.
         // Opening anything below that name then fails.
         fs::rename(folder, fs::path(folder) += ".away");
         write_file(folder, Bytes(1, 0));
     },
     [](const fs::path& folder) {
         fs::remove(folder);
         fs::rename(fs::path(folder) += ".away", folder);
     },
     "Not a directory;"},
    {"the save cannot be replaced",
     [](const fs::path& folder) {
         // The good save is set aside under another name, and a folder that is not empty takes its
         // place. The pending file can be written, but it cannot be renamed over a folder.
         fs::rename(folder / "vorn.fla", folder / "kept");
         fs::create_directories(folder / "vorn.fla" / "blocker");
     },
     [](const fs::path& folder) {
         fs::remove_all(folder / "vorn.fla");
         fs::rename(folder / "kept", folder / "vorn.fla");
     },
     "Is a directory;"},
    {"the disk is full",
     [](const fs::path&) {
         ::signal(SIGXFSZ, SIG_IGN);
         // Writing past the file size limit raises SIGXFSZ, which ends the process by default.
         // With the signal ignored, the write fails with an error instead, much as on a full disk.
         rlimit limit{};
         ::getrlimit(RLIMIT_FSIZE, &limit);
         // 4096 bytes is far below the 131072 of an image, so the save fails part way. Only the
         // soft limit is lowered, so it can be raised again afterwards.
         limit.rlim_cur = 4096;
         ::setrlimit(RLIMIT_FSIZE, &limit);
     },
     [](const fs::path&) {
         rlimit limit{};
         ::getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = limit.rlim_max;
         ::setrlimit(RLIMIT_FSIZE, &limit);
         ::signal(SIGXFSZ, SIG_DFL);
     },
     "File too large;"},
};

// Global because the callback is a plain function pointer and cannot carry a test object with it.
std::vector<std::string> notices;
void record_notice(const char* text) { notices.emplace_back(text); }

// Takes the array without sending a command, so the unit's mode is the same afterwards. A DMA read
// would return whatever the current mode offers.
Bytes array_of(FlashRam& unit) {
    Bytes array(chip);
    unit.snapshot(std::span<uint8_t, chip>(array.data(), chip));
    return array;
}

// Records the runtime's notices.
class FlashRamNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Notices from an earlier test would otherwise be counted here.
        notices.clear();
        guestos::set_error_callbacks({nullptr, &record_notice});
    }
    // Takes the recorder out again, so tests without this fixture do not add to the list.
    void TearDown() override { guestos::set_error_callbacks({}); }
};

class FlashRamSaveFailureTest : public FlashRamNoticeTest, public ::testing::WithParamInterface<SaveBlock> {};

// A failed save is a notice, never an error of the guest access: the game
// goes on with the data it wrote, and the next save carries them to the disk.
TEST_P(FlashRamSaveFailureTest, ReportsKeepsTheChipAndTheNextSaveLands) {
    const SaveBlock& c = GetParam();
    TempFolder folder;
    const fs::path save = folder.path() / "vorn.fla";
    write_file(save, patterned_image());
    FlashRam unit;
    unit.load(save, {});
    Bytes expected = patterned_image();
    // Page 0 is programmed with zeros below, and ANDing with zero gives zero whatever was there.
    std::fill_n(expected.begin(), 128, 0x00);

    // Blocked only after the load, which has to succeed first.
    c.block(folder.path());
    unit.command(0xB4000000);
    unit.dma_write(0, Bytes(128, 0x00));
    EXPECT_NO_THROW(unit.command(0xA5000000));
    // Lifted before the first ASSERT, which could leave the test early and let the lowered file
    // size limit reach later tests.
    c.unblock(folder.path());
    ASSERT_EQ(notices.size(), 1u);
    const std::string lead = "Could not save the game to " + save.string() + ": ";
    EXPECT_EQ(notices[0].rfind(lead, 0), 0u) << notices[0];
    // The search starts behind the lead, so the path named there cannot pass for the cause.
    EXPECT_NE(notices[0].find(c.cause, lead.size()), std::string::npos) << notices[0];
    EXPECT_EQ(notices[0].find(".pending:"), std::string::npos) << "the save's own temporary is no cause";
    EXPECT_EQ(array_of(unit), expected) << "the chip keeps what the game wrote";
    EXPECT_EQ(unit.read_word(0), 0x008C008Cu) << "status mode, as after a good save";
    EXPECT_EQ(read_file(save), patterned_image()) << "the last good save stays";
    EXPECT_FALSE(fs::exists(folder.path() / "vorn.fla.pending"));

    // Programs page 1 only. The file must then hold page 0 as well, which shows that a save writes
    // the whole array and not just the page that changed.
    unit.command(0xB4000000);
    unit.dma_write(0, Bytes(128, 0x00));
    unit.command(0xA5000001);
    std::fill_n(expected.begin() + 128, 128, 0x00);
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(read_file(save), expected) << "the retry writes both pages";
    EXPECT_EQ(array_of(unit), expected);
}

INSTANTIATE_TEST_SUITE_P(Blocks, FlashRamSaveFailureTest, ::testing::ValuesIn(save_blocks),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A save that reached its file is never reported as lost: a folder that the
// file system cannot flush is no failure, and a folder flush that fails is
// named for what it is.
TEST_F(FlashRamNoticeTest, ASaveInPlaceIsNotReportedAsLost) {
    // EINVAL stands for a file system that cannot flush folders, and EIO for a flush that really
    // failed. Only the second may produce a notice.
    for (const int error : {EINVAL, EIO}) {
        SCOPED_TRACE(error);
        notices.clear();
        TempFolder folder;
        const fs::path save = folder.path() / "vorn.fla";
        FlashRam unit;
        unit.load(save, {});
        {
            // Folder flushes fail only while this object lives, so the braces limit it to the one
            // save.
            const vorn::testing::FailingFlush failing(vorn::testing::Flushed::folder, error);
            unit.command(0x3C000000);
            unit.command(0x78000000);  // the chip is erased and saved
            // Shows that the folder flush was really attempted; without this, the EINVAL round
            // would also pass if the flush were missing.
            EXPECT_EQ(failing.failures(), 1u);
        }
        EXPECT_EQ(read_file(save), Bytes(chip, 0xFF));
        if (error == EINVAL) {
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(notices.empty()) << notices.front();
            continue;
        }
        EXPECT_EQ(notices, std::vector<std::string>{"The game was saved to " + save.string() +
                                                    ", but it may not survive a crash (cannot flush the folder " +
                                                    folder.path().string() + " after replacing " + save.string() +
                                                    ": Input/output error); the next save tries again"});
    }
}

TEST(FlashRamSaveTest, VerificationCatchesAChangedPendingFile) {
    TempFolder folder;
    const fs::path save = folder.path() / "vorn.fla";
    write_file(save, patterned_image());
    FlashRam unit;
    unit.load(save, {});
    // A pending file that changed on its way to the disk must never be published.
    expect_throws<std::runtime_error>(
        [&] {
            Bytes image(chip, 0x42);
            // The callback runs after the pending file is written and before it is read back,
            // which is the moment at which a change has to be noticed.
            unit.save(FlashRam::Image(image.data(), chip), [](const fs::path& pending) {
                // Opening for both reading and writing keeps the contents, so the length stays
                // right and only one byte differs.
                std::fstream file(pending, std::ios::in | std::ios::out | std::ios::binary);
                // Byte 1000 changes from 0x42 to 0x00, which only a comparison of the contents can
                // find.
                file.seekp(1000);
                file.put(0x00);
            });
        },
        "vorn.fla.pending did not read back as written");
    EXPECT_FALSE(fs::exists(folder.path() / "vorn.fla.pending"));
    EXPECT_EQ(read_file(save), patterned_image());
}

TEST(FlashRamStoreTest, StoreImageSavesThenReplacesTheArray) {
    TempFolder folder;
    const fs::path save = folder.path() / "vorn.fla";
    FlashRam unit;
    const Bytes image = patterned_image();
    // Before a load there is no path to save to, and the image is refused.
    expect_throws<std::invalid_argument>([&] { unit.store_image(FlashRam::Image(image.data(), chip)); },
                                         "FlashRAM save path is empty");
    unit.load(save, {});
    unit.store_image(FlashRam::Image(image.data(), chip));
    // Both places are checked: the file on the disk and the array the unit answers from.
    EXPECT_EQ(read_file(save), image);
    EXPECT_EQ(dma_read(unit, 0, chip), image);
}

// A child saving in a loop is killed at random moments; the save must always
// be one complete image (every byte the same generation), never a mix.
TEST(FlashRamCrashTest, KilledWriterLeavesACompleteImage) {
    TempFolder folder;
    const fs::path save = folder.path() / "vorn.fla";
    {
        // Saves one complete image first, so the file exists even when a child is killed before
        // its first save.
        FlashRam parent;
        parent.load(save, {});
        const Bytes first(chip, 0xA0);
        parent.store_image(FlashRam::Image(first.data(), chip));
    }
    // The fixed seed repeats the same delays in each run, though not the exact point a child has
    // reached.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(500, 15000);
    for (int round = 0; round < 30; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this branch in normal running: the loop has no end condition,
            // and only the kill stops it. It therefore does not reach the parent's checks or the
            // removal of the folder.
            FlashRam unit;
            unit.load(save, {});
            Bytes image(chip);
            // Each image consists of one repeated value, which rises with each save and wraps from
            // 255 to 0.
            for (uint8_t generation = static_cast<uint8_t>(round);; ++generation) {
                std::fill(image.begin(), image.end(), generation);
                unit.store_image(FlashRam::Image(image.data(), chip));
            }
        }
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Makes sure the child died from the signal; one that ended by itself would not have been
        // interrupted while saving.
        ASSERT_TRUE(WIFSIGNALED(status));
        const auto contents = read_file(save);
        ASSERT_TRUE(contents.has_value());
        ASSERT_EQ(contents->size(), chip) << "round " << round;
        // All bytes must equal the first one. Parts of two generations in one file would lower the
        // count.
        ASSERT_EQ(std::count(contents->begin(), contents->end(), (*contents)[0]), static_cast<long>(chip))
            << "round " << round;
        FlashRam reload;
        reload.load(save, {});  // a stale pending file does not get in the way
    }
}

// The static entry points check addresses before anything else.
TEST(FlashRamEntryTest, AddressAndRangeChecks) {
    TempFolder folder;
    // The static entry points work on this one shared unit. It outlives the test and its folder,
    // so each test that uses it loads it again.
    FlashRam::instance().load(folder.path() / "vorn.fla", {});
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    // The window begins at 0x08000000, one word above the first address. RAM ends at 0x80800000:
    // 0x807FFFF0 plus 0x20 bytes reaches 0x80800010, and a start past the end is refused even for
    // a length of 0. Directions 0 and 1 exist, 2 does not. The null RAM pointer shows that the
    // checks come before any access to memory.
    const Case out_of_range[] = {
        {"below window", [] { FlashRam::pio_read(0x07FFFFFC); }, "FlashRAM physical address"},
        {"above window", [] { FlashRam::pio_write(0x10000000, 0); }, "FlashRAM physical address"},
        {"dma below window", [] { FlashRam::dma(nullptr, 0x80000000, 0x07000000, 4, 0); },
         "FlashRAM DMA physical address"},
        {"dma past RAM", [] { FlashRam::dma(nullptr, 0x807FFFF0, 0x08000000, 0x20, 0); },
         "FlashRAM DMA guest range/direction"},
        {"dma start past RAM", [] { FlashRam::dma(nullptr, 0x80800004, 0x08000000, 0, 0); },
         "FlashRAM DMA guest range/direction"},
        {"dma direction", [] { FlashRam::dma(nullptr, 0x80000000, 0x08000000, 4, 2); },
         "FlashRAM DMA guest range/direction"},
    };
    for (const auto& c : out_of_range) {
        SCOPED_TRACE(c.name);
        expect_throws<std::out_of_range>(c.call, c.message);
    }
    // The address lies inside the window, so only its alignment is at fault, and the exception
    // type differs from that of the range checks.
    expect_throws<std::invalid_argument>([] { FlashRam::pio_read(0x08000002); }, "unaligned FlashRAM PIO read");
    expect_throws<std::invalid_argument>([] { FlashRam::pio_write(0x08010001, 0); }, "unaligned FlashRAM PIO write");
}

class FlashRamGuestTest : public vorn::testing::GuestTest {};

TEST_F(FlashRamGuestTest, RuntimePortMovesBytesInGuestOrder) {
    TempFolder folder;
    FlashRam::instance().load(folder.path() / "vorn.fla", {});
    // Connects the runtime's flash functions to the shared unit; the calls below go through them
    // and not to the unit directly.
    vorn::desktop::attach_flashram_to_runtime();
    // Commands go to 0x08010000, while data are read from the start of the window.
    vrt::flashram_pio_write(0x08010000, 0xE1000000);
    EXPECT_EQ(vrt::flashram_pio_read(0x08000000), 0x11118001u);
    // Direction 0 copies from the chip into RAM. Physical address 0x400 and guest address
    // 0x80000400 name the same bytes, as the next two reads show.
    vrt::flashram_dma(rdram, 0x00000400, 0x08000000, 8, 0);  // physical RAM address
    EXPECT_EQ(vrt::read_u32(rdram, 0x80000400), 0x11118001u);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80000404), 0x00C2001Du);

    vrt::flashram_pio_write(0x08010000, 0xB4000000);
    vrt::write_u32(rdram, 0x80001000, 0x01020304);
    // Direction 1 copies from RAM into the page buffer. Four bytes are enough, as the rest of the
    // buffer stays at ones.
    vrt::flashram_dma(rdram, 0x80001000, 0x08000000, 4, 1);
    vrt::flashram_pio_write(0x08010000, 0xA5000000);
    vrt::flashram_pio_write(0x08010000, 0xF0000000);
    // The word comes back unchanged only if RAM and chip agree on the byte order; a swap on one
    // side would give 0x04030201.
    EXPECT_EQ(vrt::flashram_pio_read(0x08000000), 0x01020304u);
}

}  // namespace
