/*
 * Checks how a ROM image's byte order is recognised from its first four bytes and how the image is
 * then brought into big-endian order in place. The tests cover detection, the word swap and the
 * combined normalising step, including images whose length is not a multiple of four.
 */
#include "libvrt/src/rom_byte_order.h"

#include <gtest/gtest.h>

#include "libvrt/tests/support/rom_synthetic.h"

namespace {

using vrt::RomByteOrder;
using Bytes = std::vector<uint8_t>;

TEST(RomByteOrderTest, DetectsTheOrderFromTheFirstWord) {
    struct Case {
        Bytes bytes;
        RomByteOrder order;
    };
    const Case cases[] = {
        {{0x80, 0x37, 0x12, 0x40, 0x00}, RomByteOrder::big_endian},
        {{0x40, 0x12, 0x37, 0x80}, RomByteOrder::little_endian},
        {{0x37, 0x80, 0x40, 0x12}, RomByteOrder::byte_swapped},
        {{0x80, 0x37, 0x12}, RomByteOrder::invalid},
        {{}, RomByteOrder::invalid},
        {{0x12, 0x40, 0x80, 0x37}, RomByteOrder::invalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vrt::detect_rom_byte_order(c.bytes), c.order) << c.bytes.size();
    }
}

TEST(RomByteOrderTest, ByteswapMovesByteKToKXorMask) {
    Bytes bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Mask 3 reverses each word, as byte 0 goes to 0 ^ 3 = 3. The ninth byte belongs to no whole
    // word and stays put.
    vrt::byteswap_words(bytes, 3);
    EXPECT_EQ(bytes, (Bytes{3, 2, 1, 0, 7, 6, 5, 4, 8}));
    // Works on the result of the first swap: 3 2 1 0 becomes 2 3 0 1.
    vrt::byteswap_words(bytes, 1);
    EXPECT_EQ(bytes, (Bytes{2, 3, 0, 1, 6, 7, 4, 5, 8}));
}

TEST(RomByteOrderTest, AllThreeOrdersNormaliseToTheSameImage) {
    const Bytes rom = vorn::testing::make_synthetic_rom(1024 * 1024, 7);
    for (auto order : {RomByteOrder::big_endian, RomByteOrder::little_endian, RomByteOrder::byte_swapped}) {
        Bytes image = vorn::testing::in_byte_order(rom, order);
        EXPECT_EQ(vrt::detect_rom_byte_order(image), order);
        ASSERT_TRUE(vrt::normalize_rom_byte_order(image));
        EXPECT_EQ(image, rom) << static_cast<int>(order);
    }
}

TEST(RomByteOrderTest, NormalisePadsToWholeWords) {
    Bytes five = {0x40, 0x12, 0x37, 0x80, 0xAB};
    ASSERT_TRUE(vrt::normalize_rom_byte_order(five));
    // Zeros are added before the swap, so the last word AB 00 00 00 turns into 00 00 00 AB.
    EXPECT_EQ(five, (Bytes{0x80, 0x37, 0x12, 0x40, 0x00, 0x00, 0x00, 0xAB}));
    Bytes junk = {1, 2, 3};
    EXPECT_FALSE(vrt::normalize_rom_byte_order(junk));
    // The padding happens even when the order is not recognised.
    EXPECT_EQ(junk.size(), 4u);
}

}  // namespace
