/*
 * Checks how guest addresses map to the host block and how values of each width are laid out in
 * it. Words are kept in host order, so bytes and halfwords sit at swapped positions inside their
 * word, and the tests mix access widths to show that the accessors agree. Further tests cover the
 * edge of the read-write range, faults outside it and a refused unmap.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "guestcore/guest_memory.h"
#include "testing/kit/guest_test_kit.h"

namespace {

using vorn::testing::GuestTest;

// The offset is the address minus 0x80000000 modulo 2^32, so any 32-bit address lands inside a 4
// GiB block: 0x7FFFFFFF wraps to 0xFFFFFFFF.
TEST(GuestOffsetTest, MapsAddressesIntoTheBlock) {
    struct Case {
        uint32_t address;
        uint64_t offset;
    };
    const Case cases[] = {
        {0x80000000u, 0x00000000ull}, {0x80000004u, 0x00000004ull}, {0x807FFFFCu, 0x007FFFFCull},
        {0x9FFFFFFFu, 0x1FFFFFFFull}, {0xA0000000u, 0x20000000ull}, {0xFFFFFFFFu, 0x7FFFFFFFull},
        {0x00000000u, 0x80000000ull}, {0x7FFFFFFFu, 0xFFFFFFFFull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vrt::guest_offset(c.address), c.offset) << std::hex << c.address;
    }
}

TEST(GuestOffsetTest, WritableRangeStopsAtTheReadWriteEnd) {
    EXPECT_TRUE(vrt::guest_range_writable(0x80000000u, 0x20000000ull));
    // 0x9FFFFFFC + 4 ends exactly at 0xA0000000, the first address that is not writable; one byte
    // more is refused.
    EXPECT_TRUE(vrt::guest_range_writable(0x9FFFFFFCu, 4));
    EXPECT_FALSE(vrt::guest_range_writable(0x9FFFFFFCu, 5));
    EXPECT_FALSE(vrt::guest_range_writable(0xA0000000u, 1));
    EXPECT_FALSE(vrt::guest_range_writable(0x00001000u, 1));
}

class GuestMemoryTest : public GuestTest {};

TEST_F(GuestMemoryTest, BytesAndHalfwordsFollowTheWordSwizzle) {
    vrt::write_u32(rdram, 0x80000000u, 0x11223344u);
    EXPECT_EQ(rdram[3], 0x11);
    EXPECT_EQ(vrt::read_u8(rdram, 0x80000000u), 0x11);
    EXPECT_EQ(vrt::read_u8(rdram, 0x80000003u), 0x44);
    EXPECT_EQ(vrt::read_u16(rdram, 0x80000000u), 0x1122);
    EXPECT_EQ(vrt::read_u16(rdram, 0x80000002u), 0x3344);
    uint16_t host_half;
    std::memcpy(&host_half, rdram, 2);
    EXPECT_EQ(host_half, 0x3344);  // the guest halfword at +2 is the host value at +0

    vrt::write_u8(rdram, 0x80000010u, 0xAB);
    vrt::write_u16(rdram, 0x80000012u, 0xCDEF);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80000010u), 0xAB00CDEFu);
}

TEST_F(GuestMemoryTest, NativeDoublewordStoreReadsWithSwappedHalves) {
    const uint64_t value = 0x0102030405060708ull;
    // A plain host copy puts the low word first, while the guest expects the high word at the
    // lower address, which is where write_u64 puts it.
    std::memcpy(rdram + 0x100, &value, 8);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80000100u), 0x05060708u);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80000104u), 0x01020304u);
    vrt::write_u64(rdram, 0x80000200u, value);
    EXPECT_EQ(vrt::read_u64(rdram, 0x80000200u), value);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80000200u), 0x01020304u);
}

TEST_F(GuestMemoryTest, ByteCopiesKeepGuestOrder) {
    const uint8_t text[] = {'v', 'o', 'r', 'n', '6', '4'};
    // The odd start makes the seven bytes cross a word boundary: 'n', the fourth, lands at
    // 0x80000404, the first byte of the next word.
    vrt::write_guest_bytes(rdram, 0x80000401u, text, sizeof(text));
    uint8_t back[sizeof(text)];
    vrt::read_guest_bytes(rdram, 0x80000401u, back, sizeof(back));
    EXPECT_EQ(0, std::memcmp(text, back, sizeof(text)));
    EXPECT_EQ(vrt::read_u8(rdram, 0x80000404u), 'n');
}

TEST_F(GuestMemoryTest, TheReadWriteEndsAreUsableAndZeroFilled) {
    EXPECT_EQ(vrt::read_u32(rdram, 0x9FFFFFFCu), 0u);
    vrt::write_u32(rdram, 0x9FFFFFFCu, 7);
    EXPECT_EQ(vrt::read_u32(rdram, 0x9FFFFFFCu), 7u);
}

using GuestMemoryDeathTest = GuestMemoryTest;

// The empty pattern accepts any output, since the process dies from the fault itself. Printing the
// loaded value keeps the read from being optimised away.
TEST_F(GuestMemoryDeathTest, StrayAddressesFaultInsideTheBlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (uint32_t address : {0x00001000u, 0xA0000000u, 0xFFFFFFFCu}) {
        EXPECT_DEATH(vrt::write_u32(rdram, address, 1), "") << std::hex << address;
    }
    // A native doubleword at the last offset of the reservation runs into the
    // guard behind it, not into a neighbouring mapping.
    EXPECT_DEATH(
        {
            uint64_t value;
            std::memcpy(&value, rdram + 0xFFFFFFFCull, sizeof(value));
            std::printf("%llu", static_cast<unsigned long long>(value));
        },
        "");
}

}  // namespace

TEST(GuestMemoryRelease, ARefusedUnmapIsReportedOnStandardOutput) {
    // Address 1 is not on a page boundary, so the system refuses it and nothing is unmapped.
    uint8_t* not_page_aligned = reinterpret_cast<uint8_t*>(uintptr_t{1});
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(vrt::unmap_guest_block(not_page_aligned));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Failed to free rdram\n");
}
