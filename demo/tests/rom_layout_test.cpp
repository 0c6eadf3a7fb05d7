// The built demo cartridge: size, header, digests, and every segment where
// the layout and the symbol list say it is.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo/rom_layout.h"
#include "demo/tools/elf_image.h"
#include "demo/tools/rom_builder.h"
#include "setup/digest.h"
#include "testing/build_paths.h"

namespace vorn::demo {
namespace {

// A file that cannot be opened gives an empty vector instead of an exception, so a wrong path
// shows up as a failed size or content check.
std::vector<uint8_t> read_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Joins four bytes with the highest first: 80 37 12 40 becomes 0x80371240. Nothing checks the
// range, so the caller must know that offset + 3 lies inside the image.
uint32_t word_at(const std::vector<uint8_t>& rom, uint32_t offset) {
    return uint32_t{rom[offset]} << 24 | uint32_t{rom[offset + 1]} << 16 | uint32_t{rom[offset + 2]} << 8 |
           rom[offset + 3];
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& rom, uint32_t offset, size_t size) {
    return {rom.begin() + offset, rom.begin() + offset + static_cast<std::ptrdiff_t>(size)};
}

// The image and the program are loaded once and shared by the tests of this suite, so a test that
// needs a damaged program changes a copy.
class DemoRom : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rom_ = new std::vector<uint8_t>(read_bytes(vorn::build_paths::demo_rom()));
        program_ = new ElfImage(read_elf(vorn::build_paths::demo_elf()));
    }
    static void TearDownTestSuite() {
        delete rom_;
        delete program_;
    }
    static std::vector<uint8_t>* rom_;
    static ElfImage* program_;
};
std::vector<uint8_t>* DemoRom::rom_ = nullptr;
ElfImage* DemoRom::program_ = nullptr;

TEST_F(DemoRom, IsThirtyTwoMebibytesWithTheHeaderMagicAndEntryPoint) {
    // 32 * 1024 * 1024 is 33554432. This is an ASSERT because the lines below index into the image
    // and must not run on a short one.
    ASSERT_EQ(rom_->size(), 33554432u);
    EXPECT_EQ(word_at(*rom_, 0), 0x80371240u);
    EXPECT_EQ(word_at(*rom_, 8), uint32_t{DEMO_MAIN_VRAM});
    // The range holds 0x34 - 0x20 = 20 bytes and no terminator, so the name must be exactly 20
    // characters long, padding included.
    EXPECT_EQ(std::string(rom_->begin() + 0x20, rom_->begin() + 0x34), DEMO_ROM_NAME);
    // The last byte still has the fill value, which shows that no segment reaches the end of the
    // image.
    EXPECT_EQ((*rom_)[DEMO_ROM_SIZE - 1], 0xFF);
}

TEST_F(DemoRom, DigestsAreTheCommittedOnesAndTheBuildSettings) {
    const std::string rom_sha1 = setup::sha1_hex(*rom_);
    const std::string ucode_sha1 = setup::sha1_hex(slice(*rom_, DEMO_UCODE_ROM, DEMO_UCODE_SIZE));
    EXPECT_EQ(rom_sha1, VORN_DEMO_ROM_SHA1) << "update demo/demo_digests.cmake";
    EXPECT_EQ(ucode_sha1, VORN_DEMO_UCODE_SHA1) << "update demo/demo_digests.cmake";
    const std::vector<uint8_t> digests = read_bytes(vorn::build_paths::demo_digests());
    // The file must match to the byte, including the order of the two lines and the final newline.
    EXPECT_EQ(std::string(digests.begin(), digests.end()),
              "rom_sha1 " + rom_sha1 + "\nucode_sha1 " + ucode_sha1 + "\n");
    // With settings for another ROM the last two comparisons cannot hold, so they are skipped; the
    // checks above have run by then.
    if (std::string(VORN_SUPPORTED_ROM_SHA1) != VORN_DEMO_ROM_SHA1) GTEST_SKIP() << "built for another ROM";
    EXPECT_EQ(rom_sha1, VORN_SUPPORTED_ROM_SHA1);
    EXPECT_EQ(ucode_sha1, VORN_EXPECTED_UCODE_SHA1);
}

TEST_F(DemoRom, SegmentsLieWhereTheLayoutSays) {
    struct Case {
        const char* section;
        uint32_t rom;
        uint32_t vram;
    };
    const Case cases[] = {
        {".boot", DEMO_BOOT_ROM, 0xA4000000u + DEMO_BOOT_ROM},
        {".main", DEMO_MAIN_ROM, DEMO_MAIN_VRAM},
        {".overlay", DEMO_OVERLAY_ROM, DEMO_OVERLAY_VRAM},
        {".assets", DEMO_ASSETS_ROM, DEMO_ASSETS_VRAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        const ElfSection& section = program_->section(c.section);
        EXPECT_EQ(section.address, c.vram);
        // An empty section would make the byte comparison below pass without comparing anything.
        ASSERT_GT(section.size, 0u);
        EXPECT_EQ(slice(*rom_, c.rom, section.size), section.bytes);
    }
    EXPECT_EQ(slice(*rom_, DEMO_UCODE_ROM, DEMO_UCODE_SIZE), microcode_text());
    // The entry point is the first function of the main segment, and the
    // overlay lies outside the range the boot loads.
    EXPECT_EQ(program_->symbols.at("vrt_entrypoint"), uint32_t{DEMO_MAIN_VRAM});
    // The sum is 0xD6640, and the overlay starts at 0x110000, as the symbol list test spells out.
    EXPECT_GE(uint32_t{DEMO_OVERLAY_ROM}, 0x1000u + 0xD5640u);
    EXPECT_EQ(program_->symbols.at("overlay_entry"), uint32_t{DEMO_OVERLAY_VRAM});
}

TEST_F(DemoRom, SymbolListNamesBothCodeSectionsAndTheirFunctions) {
    const std::string list = symbol_list(*program_);
    // The addresses are written out here, so a change to the layout fails this test until the text
    // is changed too.
    EXPECT_NE(list.find("name = \"main\"\nrom = 0x00001000\nvram = 0x80000400\n"), std::string::npos);
    EXPECT_NE(list.find("name = \"overlay\"\nrom = 0x00110000\nvram = 0x80200000\n"), std::string::npos);
    for (const char* name : {"vrt_entrypoint", "vorn_pointer_function", "overlay_entry", "osCreateThread",
                             "guest_memset"}) {
        EXPECT_NE(list.find(std::string("name = \"") + name + "\""), std::string::npos) << name;
    }
    // The opening quote is part of the pattern, so the renamed guest_memset does not match it.
    EXPECT_EQ(list.find("name = \"memset\""), std::string::npos);
}

TEST_F(DemoRom, RefusesAProgramNotLinkedToTheLayout) {
    ElfImage moved = *program_;
    moved.sections[".overlay"].address += 0x100;
    EXPECT_THROW(build_rom(moved), std::runtime_error);
    ElfImage too_big = *program_;
    // One 16-byte step past the limit is enough. The packer's check reads size, and the bytes are
    // resized with it so that the section stays consistent.
    too_big.sections[".assets"].size = DEMO_ASSETS_MAX_SIZE + 16;
    too_big.sections[".assets"].bytes.resize(DEMO_ASSETS_MAX_SIZE + 16);
    EXPECT_THROW(build_rom(too_big), std::runtime_error);
    ElfImage missing = *program_;
    missing.sections.erase(".main");
    EXPECT_THROW(build_rom(missing), std::runtime_error);
}

TEST(ElfImage, RefusesFilesThatAreNotBigEndianElf) {
    // The first two inputs end before the bytes that are needed. In the others byte 4, the class,
    // must be 1 and byte 5, the byte order, must be 2.
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {0x7F, 'E', 'L', 'F'},
        {0x7F, 'E', 'L', 'F', 2, 2, 1, 0},  // 64-bit
        {0x7F, 'E', 'L', 'F', 1, 1, 1, 0},  // little-endian
    };
    for (const auto& bytes : cases) EXPECT_THROW(parse_elf(bytes), std::runtime_error);
    std::vector<uint8_t> truncated = read_bytes(vorn::build_paths::demo_elf());
    // The start of the header survives the cut, so the refusal has to come from a bounds check
    // further on.
    truncated.resize(truncated.size() / 2);
    EXPECT_THROW(parse_elf(truncated), std::runtime_error);
}

}  // namespace
}  // namespace vorn::demo
