/*
 * Checks that check_rom accepts one particular 32 MiB image in three byte orders, returns it in
 * native order and refuses everything else with an exact message. The image is synthetic:
 * pattern_image fills it, native_image keeps a single copy for all tests, and reordered derives
 * the swapped variants. Through options_for each test passes the digest of that native image as
 * the expected one, so no real dump is needed. Input comes either as bytes in the options or from
 * a file.
 */
#include "setup/rom_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "setup/digest.h"
#include "setup/tests/buildrun_test_support.h"

namespace vorn::setup {
namespace {

using test_support::put_file;
using test_support::ScratchFolder;
using test_support::setup_error_of;

// Ends the messages about a wrong file. Read failures, such as a missing file or a link loop, do
// not carry it.
const std::string advice = ". This game needs the NTSC-U (USA) dump of Dunehaven 64.";

// The images below are built byte by byte, through plain pointers, in the
// test's own thread before the code under test sees them. The thread
// sanitizer would check each of their 32 Mi accesses, which takes seconds and
// finds nothing.
#define VORN_FIXTURE_BUILDER __attribute__((no_sanitize("thread")))

// A 32 MiB image in the native order with a pattern that tells every byte of
// a group apart, so a wrong conversion changes the digest.
VORN_FIXTURE_BUILDER std::string pattern_image() {
    std::string image(rom_image_size, '\0');
    char* bytes = image.data();
    for (std::size_t i = 0; i < rom_image_size; ++i) {
        // Neighbouring bytes differ by 7, so the four bytes of a group are all different and any
        // wrong swap shows. Since 7 * 4096 is a multiple of 256, the first term alone would repeat
        // in every 4096-byte block; the second shifts each block by one, so byte 0 gives 0 and
        // byte 4096 gives 1.
        bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    }
    const unsigned char header[4] = {0x80, 0x37, 0x12, 0x40};
    // The header replaces the first four pattern bytes, because check_rom tells the byte order
    // from them.
    for (int k = 0; k < 4; ++k) {
        bytes[k] = static_cast<char>(header[k]);
    }
    return image;
}

// Built on first use and then shared by reference, as filling 32 MiB for every test would be slow.
// Tests that alter the image take a copy.
const std::string& native_image() {
    static const std::string image = pattern_image();
    return image;
}

// Each output byte k of a group is taken from input position order[k], so {1, 0, 3, 2} turns 80 37
// 12 40 into 37 80 40 12. The size must be a multiple of 4, or the last group would read past the
// end.
VORN_FIXTURE_BUILDER std::string reordered(const std::string& image, const int (&order)[4]) {
    std::string result(image.size(), '\0');
    const char* in = image.data();
    char* out = result.data();
    for (std::size_t i = 0; i < image.size(); i += 4) {
        for (int k = 0; k < 4; ++k) {
            out[i + k] = in[i + order[k]];
        }
    }
    return result;
}

// The expected digest is that of the native image whatever bytes are passed, so a swapped image
// can only pass if it is put back in order before hashing.
Options options_for(std::string bytes) {
    static const std::string native_sha1 = sha1_hex(native_image());
    Options options;
    options.rom_bytes = std::move(bytes);
    options.rom_sha1 = native_sha1;
    return options;
}

TEST(RomCheck, AcceptsTheDumpInAllThreeByteOrders) {
    static constexpr int native[4] = {0, 1, 2, 3};
    static constexpr int halfwords[4] = {1, 0, 3, 2};
    static constexpr int little_endian[4] = {3, 2, 1, 0};
    const struct {
        const char* label;
        const int (&order)[4];
        bool reordered;
    } cases[] = {{"native", native, false}, {"halfword swapped", halfwords, true}, {"little endian", little_endian, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const RomImage image = check_rom(options_for(reordered(native_image(), c.order)));
        EXPECT_EQ(image.reordered, c.reordered);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 32 MiB strings on a
        // failure.
        EXPECT_TRUE(image.bytes == native_image());
    }
}

TEST(RomCheck, ReadsTheFileWhenNoBytesAreGiven) {
    ScratchFolder scratch;
    Options options = options_for("");
    // No bytes and empty bytes are different things: an empty string still counts as given input
    // and is refused for its size, so the value has to be reset before the file is read.
    options.rom_bytes.reset();
    options.rom = scratch / "game.z64";
    put_file(options.rom, native_image());
    const RomImage image = check_rom(options);
    EXPECT_FALSE(image.reordered);
    EXPECT_TRUE(image.bytes == native_image());

    options.rom = scratch / "missing.z64";
    EXPECT_EQ(setup_error_of([&] { check_rom(options); }), "Cannot read the ROM " + options.rom.string());
}

// What the file is instead of a 32 MiB dump, and why it cannot be read, is
// named after the check's own text, in the words of the shared reader.
TEST(RomCheck, AnythingButA32MiBFileIsRefusedBeforeItIsReadWithItsCause) {
    ScratchFolder scratch;
    Options options = options_for("");
    options.rom_bytes.reset();
    const auto fifo = scratch / "fifo.z64";
    // Opening a named pipe that has no writer normally blocks, so the kind of file must be settled
    // without waiting on it, or this case would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = scratch / "huge.z64";
    put_file(huge, "");
    // The braces make the shift 64 bits wide; 3 GiB is 3221225472, which does not fit in a 32-bit
    // int.
    std::filesystem::resize_file(huge, std::uintmax_t{3} << 30);  // sparse: no disk is used
    const auto longer = scratch / "longer.z64";
    put_file(longer, native_image() + "x");
    const auto shorter = scratch / "shorter.z64";
    // One byte short is still a regular file with nothing special about it, so its message gives
    // no cause, unlike the file that is too long.
    put_file(shorter, native_image().substr(1));
    const auto loop = scratch / "loop.z64";
    // The link points to itself, so resolving it fails in the system, and the case expects the
    // system's reason and no advice.
    std::filesystem::create_symlink(loop, loop);
    const struct {
        std::filesystem::path rom;
        std::string error;
    } cases[] = {
        {"/dev/zero", "Expected a 32 MiB ROM dump: /dev/zero is a device" + advice},
        {fifo, "Expected a 32 MiB ROM dump: " + fifo.string() + " is a named pipe" + advice},
        {scratch.path(), "Expected a 32 MiB ROM dump: " + scratch.path().string() + " is a folder" + advice},
        {huge, "Expected a 32 MiB ROM dump: " + huge.string() + " is larger than 32 MiB" + advice},
        {longer, "Expected a 32 MiB ROM dump: " + longer.string() + " is larger than 32 MiB" + advice},
        {shorter, "Expected a 32 MiB ROM dump" + advice},
        {loop, "Cannot read the ROM " + loop.string() + ": Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rom.string());
        options.rom = c.rom;
        EXPECT_EQ(setup_error_of([&] { check_rom(options); }), c.error);
    }
    if (::geteuid() != 0) {  // the superuser reads any file
        const auto locked = scratch / "locked.z64";
        put_file(locked, native_image());
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        options.rom = locked;
        EXPECT_EQ(setup_error_of([&] { check_rom(options); }), "Cannot read the ROM " + locked.string() +
                                                                   ": Permission denied");
    }
}

TEST(RomCheck, RejectsWrongSizeOrderAndDigestWithTheAdvice) {
    std::string changed = native_image();
    // Flips the lowest bit of one byte beyond the header, so size and byte order still pass and
    // only the digest can catch it.
    changed[1000] = static_cast<char>(changed[1000] ^ 1);
    std::string unknown_order = native_image();
    // This image also has a wrong digest, yet the byte order is what gets reported, so the order
    // is checked before hashing.
    unknown_order.replace(0, 4, std::string(4, '\0'));
    const struct {
        const char* label;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"one byte short", native_image().substr(0, rom_image_size - 1), "Expected a 32 MiB ROM dump"},
        {"one byte long", native_image() + '\0', "Expected a 32 MiB ROM dump"},
        {"empty", "", "Expected a 32 MiB ROM dump"},
        {"header 00 00 00 00", unknown_order, "Unsupported ROM byte order"},
        {"one byte changed", changed, "ROM SHA-1 does not match the researched NTSC-U revision"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(setup_error_of([&] { check_rom(options_for(c.bytes)); }), c.error + advice);
    }
}

}  // namespace
}  // namespace vorn::setup
