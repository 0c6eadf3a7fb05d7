/*
 * Checks the transfer of ROM bytes into guest memory, in bulk through copy_rom and one word at a
 * time through read_rom_word. The fixture hands the runtime a copy of a synthetic image and keeps
 * its own as the reference. Transfers that leave the image or guest memory throw and must change
 * nothing, while misaligned ones end the process.
 */
#include "libvrt/src/rom_image.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "guestcore/guest_memory.h"
#include "libvrt/tests/support/rom_synthetic.h"
#include "testing/kit/guest_test_kit.h"

namespace {

constexpr size_t rom_size = 2 * 1024 * 1024;
// Four of these bytes form the word 0xEEEEEEEE that a refused transfer must leave in place.
constexpr uint8_t sentinel = 0xEE;

class RomImageTest : public vorn::testing::GuestTest {
protected:
    RomImageTest() {
        rom = vorn::testing::make_synthetic_rom(rom_size);
        vrt::set_rom_contents(std::vector<uint8_t>(rom));
    }
    // Every guest byte of [address, address + size) holds the ROM bytes from
    // offset on, and the bytes just around the range are untouched.
    void expect_guest_holds_rom(uint32_t address, size_t offset, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            ASSERT_EQ(vrt::read_u8(rdram, address + static_cast<uint32_t>(i)), rom[offset + i]) << "byte " << i;
        }
        // Needs fill_guest to have covered at least one byte on each side of the range beforehand.
        EXPECT_EQ(vrt::read_u8(rdram, address - 1), sentinel);
        EXPECT_EQ(vrt::read_u8(rdram, address + static_cast<uint32_t>(size)), sentinel);
    }
    void fill_guest(uint32_t address, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            vrt::write_u8(rdram, address + static_cast<uint32_t>(i), sentinel);
        }
    }
    std::vector<uint8_t> rom;
};

TEST_F(RomImageTest, ImageIsHeldAsGiven) {
    EXPECT_TRUE(vrt::is_rom_loaded());
    ASSERT_EQ(vrt::get_rom().size(), rom_size);
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), vrt::get_rom().begin()));
    // An empty image counts as no ROM at all.
    vrt::set_rom_contents({});
    EXPECT_FALSE(vrt::is_rom_loaded());
}

TEST_F(RomImageTest, CopiesLandInGuestByteOrder) {
    struct Case {
        uint32_t physical;
        uint32_t ram;
        uint32_t size;
    };
    // The destinations lie far enough apart that no later case overwrites the first one, whose
    // first word is read again after the loop.
    const Case cases[] = {
        {0x10000000, 0x80000400, 0x100},     // whole words
        {0x10000002, 0x80000800, 0x40},      // ROM address only halfword-aligned
        {0x10001000, 0x80001008, 0x23},      // partial last word
        {0x10000006, 0x80002000, 1},         // a single byte
        {0x10000000 + rom_size - 0x10, 0x80003000, 0x10},  // up to the image's end
        {0x10010000, 0x80100000, 0x100000},  // a whole megabyte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.physical) + " -> " + std::to_string(c.ram));
        // Fills from 8 bytes before the destination to 8 bytes after it, so a copy that runs over
        // either edge replaces a sentinel.
        fill_guest(c.ram - 8, c.size + 16);
        vrt::copy_rom(rdram, static_cast<int32_t>(c.ram), c.physical, c.size);
        expect_guest_holds_rom(c.ram, c.physical - 0x10000000, c.size);
    }
    // A guest word after the copy equals the ROM's big-endian word.
    EXPECT_EQ(vrt::read_u32(rdram, 0x80000400), 0x80371240u);
}

TEST_F(RomImageTest, ReadRomWordStoresTheBigEndianWord) {
    // Physical 0x10000020 is ROM offset 0x20.
    vrt::read_rom_word(rdram, static_cast<int32_t>(0x80000010u), 0x10000020);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80000010), 0x564F524Eu);  // "VORN"
}

TEST_F(RomImageTest, TransfersOutsideTheImageOrGuestMemoryAreRefused) {
    struct Case {
        const char* name;
        uint32_t physical;
        uint32_t ram;
        uint32_t size;
        const char* message;
    };
    // The first case begins 8 bytes before the image's end and asks for 16, so half of it would be
    // readable. An address below the ROM is expected to give the same message as one past its end.
    // The range from 0x9FFFFFF8 crosses 0xA0000000 after 8 bytes.
    const Case cases[] = {
        {"past the image end", 0x10000000 + rom_size - 8, 0x80000400, 16, "past the end of the ROM image"},
        {"far past the image", 0x1FFFFF00, 0x80000400, 16, "past the end of the ROM image"},
        {"below the ROM", 0x0F000000, 0x80000400, 16, "past the end of the ROM image"},
        {"past guest memory", 0x10000000, 0x9FFFFFF8, 16, "outside guest memory"},
        {"below guest memory", 0x10000000, 0x00001000, 16, "outside guest memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill_guest(0x80000400, 16);
        try {
            vrt::copy_rom(rdram, static_cast<int32_t>(c.ram), c.physical, c.size);
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(vrt::read_u32(rdram, 0x80000400), 0xEEEEEEEEu);
    }
    // Offset rom_size is the first byte after the image, the smallest offset that must be refused.
    EXPECT_THROW(vrt::read_rom_word(rdram, static_cast<int32_t>(0x80000400u), 0x10000000 + rom_size),
                 std::runtime_error);
}

using RomImageDeathTest = RomImageTest;

TEST_F(RomImageDeathTest, MisalignedTransfersStopTheRuntime) {
    // Odd ROM addresses are fatal, whereas 0x10000002 is accepted by copy_rom in the test of guest
    // byte order.
    EXPECT_EXIT(vrt::copy_rom(rdram, static_cast<int32_t>(0x80000400u), 0x10000001, 4),
                ::testing::ExitedWithCode(1), "Only PI DMA from aligned ROM addresses");
    // 0x80000404 is a multiple of 4 but not of 8, so this pins down the stricter alignment of DMA
    // destinations.
    EXPECT_EXIT(vrt::copy_rom(rdram, static_cast<int32_t>(0x80000404u), 0x10000000, 4),
                ::testing::ExitedWithCode(1), "Only PI DMA to aligned RDRAM addresses");
    // An address that copy_rom would take: single word reads need 4-byte alignment on the ROM side
    // too.
    EXPECT_EXIT(vrt::read_rom_word(rdram, static_cast<int32_t>(0x80000400u), 0x10000002),
                ::testing::ExitedWithCode(1), "PIO not 4-byte aligned in device");
    EXPECT_EXIT(vrt::read_rom_word(rdram, static_cast<int32_t>(0x80000402u), 0x10000000),
                ::testing::ExitedWithCode(1), "PIO not 4-byte aligned in RDRAM");
}

}  // namespace
