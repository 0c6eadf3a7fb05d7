/*
 * Tests the patch applier: patches are applied to a source, and the result code and output are
 * compared with expectations. The writer that builds valid patches keeps its own copy of the
 * target, which serves as the reference for copies that overlap themselves. Broken patches are put
 * together by hand from a header, single actions and a footer, so that a defect can be placed
 * exactly. Code 0 means success, 1 a malformed patch and 2 a source of the wrong size; on 1 and 2
 * the caller's target must stay as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

#include "libvrt/src/mods/bps_patch.h"
#include "testing/kit/fuzz_kit.h"
#include "testing/mod_kit/bps_writer.h"

namespace {

using vorn::testing::mod_kit::BpsWriter;
using vorn::testing::mod_kit::put_bps_number;
using vorn::testing::mod_kit::put_bps_signed;
using vrt::mods::apply_bps_patch;
using Bytes = std::vector<uint8_t>;

Bytes pseudo_random_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(rng());
    }
    return bytes;
}

// "BPS1", the three header numbers and the metadata.
Bytes header(uint64_t source_size, uint64_t target_size, const std::string& metadata = {}) {
    Bytes patch = {'B', 'P', 'S', '1'};
    put_bps_number(patch, source_size);
    put_bps_number(patch, target_size);
    put_bps_number(patch, metadata.size());
    patch.insert(patch.end(), metadata.begin(), metadata.end());
    return patch;
}

// Zeros do for the three footer words, since the applier accepts a patch whatever they hold.
Bytes with_footer(Bytes patch, size_t footer_bytes = 12) {
    patch.insert(patch.end(), footer_bytes, 0);
    return patch;
}

// The low two bits select the action and the rest holds length - 1, so length must be at least 1.
// Kinds 0 to 3 are SourceRead, TargetRead, SourceCopy and TargetCopy; kind 0 with length 5 gives 4
// * 4 + 0 = 16.
void put_action(Bytes& patch, unsigned kind, uint64_t length) { put_bps_number(patch, (length - 1) << 2 | kind); }

// Put into the target before a call, to tell an untouched target from one that was cleared or
// partly written.
const Bytes sentinel = {0xEE, 0xEE};

TEST(BpsPatchTest, RoundTripsEveryActionAgainstAByteByByteReference) {
    const Bytes source = pseudo_random_bytes(4096, 1);
    BpsWriter writer(source, "{\"made\": \"by a test\"}");
    writer.source_read(100);
    const Bytes literal = {1, 2, 3, 4, 5, 6, 7};
    writer.target_read(literal);
    // Offsets are relative to where the previous copy of the same kind ended: this one covers 1000
    // to 1049, so -500 starts the next at 550.
    writer.source_copy(50, 1000);
    writer.source_copy(30, -500);
    writer.target_copy(40, 10);     // an earlier run, no overlap
    // The copy cursor stands at 50, so reading starts at 200 while 227 bytes are out; the copy
    // runs into its own output after 27 bytes.
    writer.target_copy(200, 150);   // reads bytes it writes: period 27
    writer.target_copy(1000, 26);   // starts at the last byte: a run of one byte
    writer.target_copy(5, -1400);
    Bytes target = sentinel;
    ASSERT_EQ(apply_bps_patch(source, writer.finish(), target), 0);
    EXPECT_EQ(target, writer.target());
    ASSERT_EQ(target.size(), 100u + 7 + 50 + 30 + 40 + 200 + 1000 + 5);
    // Byte 426 and the 1000 copies of it fill positions 426 to 1426, hence 1001 equal bytes.
    EXPECT_EQ(std::count(target.begin() + 426, target.begin() + 1427, target[426]), 1001);
}

TEST(BpsPatchTest, OverlappingTargetCopiesOfEveryPeriodMatchTheReference) {
    const Bytes source = pseudo_random_bytes(64, 2);
    for (int64_t period = 1; period <= 9; ++period) {
        BpsWriter writer(source);
        writer.source_read(16);
        // The cursor starts at 0 and 16 bytes are out, so reading begins exactly period bytes
        // behind the write position.
        writer.target_copy(123, 16 - period);
        Bytes target;
        ASSERT_EQ(apply_bps_patch(source, writer.finish(), target), 0) << period;
        EXPECT_EQ(target, writer.target()) << period;
    }
}

TEST(BpsPatchTest, DeclaredTargetSizeAndFooterWordsAreNotChecked) {
    const Bytes source = pseudo_random_bytes(64, 3);
    BpsWriter writer(source);
    writer.source_read(10);
    // The sizes lie below, at and above the 10 bytes produced, and must all give the same output.
    for (const uint64_t declared : {uint64_t{0}, uint64_t{10}, uint64_t{5000}}) {
        Bytes patch = writer.finish(declared);
        std::fill(patch.end() - 12, patch.end(), 0);
        Bytes target = sentinel;
        EXPECT_EQ(apply_bps_patch(source, patch, target), 0) << declared;
        EXPECT_EQ(target, Bytes(source.begin(), source.begin() + 10));
    }
}

TEST(BpsPatchTest, HeaderOnlyPatchGivesAnEmptyTarget) {
    const Bytes source(16, 7);
    Bytes target = sentinel;
    // Success with no actions still replaces the target: the sentinel bytes must be gone.
    EXPECT_EQ(apply_bps_patch(source, with_footer(header(16, 1000)), target), 0);
    EXPECT_TRUE(target.empty());
}

TEST(BpsPatchTest, SourceOfAnotherSizeGives2AndKeepsTheTarget) {
    const Bytes source(16, 7);
    Bytes target = sentinel;
    EXPECT_EQ(apply_bps_patch(source, with_footer(header(32, 16)), target), 2);
    EXPECT_EQ(target, sentinel);
}

TEST(BpsPatchTest, MalformedPatchesGive1AndKeepTheTarget) {
    const Bytes source(10, 0x5A);
    struct Case {
        const char* name;
        Bytes patch;
    };
    std::vector<Case> cases;
    cases.push_back({"magic alone", {'B', 'P', 'S', '1'}});
    cases.push_back({"wrong magic", with_footer({'B', 'P', 'S', '2', 0x8A, 0x80, 0x80})});
    // 0x05 lacks the high bit that ends a number, so the reader runs out of bytes.
    cases.push_back({"truncated header number", {'B', 'P', 'S', '1', 0x8A, 0x05}});
    cases.push_back({"nothing after the header", {'B', 'P', 'S', '1', 0x8A, 0x80, 0x80}});
    {
        Bytes patch = header(10, 10);
        // With empty metadata the header's last byte is the metadata size, so overwriting it
        // changes nothing else.
        patch.back() = 0x80 | 100;  // metadata size 100, far past the end
        cases.push_back({"metadata past the end", with_footer(patch)});
    }
    {
        Bytes patch = header(10, 2);
        // Two literal bytes and an 11-byte footer leave the second literal inside the last 12
        // bytes, which belong to the footer.
        put_action(patch, 1, 2);
        patch.insert(patch.end(), {1, 2});
        cases.push_back({"action one byte into the footer", with_footer(patch, 11)});
    }
    {
        Bytes patch = header(10, 10);
        put_action(patch, 2, 1);
        put_bps_signed(patch, -1);
        cases.push_back({"SourceCopy below 0", with_footer(patch)});
    }
    {
        Bytes patch = header(10, 10);
        put_action(patch, 2, 4);
        put_bps_signed(patch, 7);
        cases.push_back({"SourceCopy past the source", with_footer(patch)});
    }
    {
        Bytes patch = header(10, 10);
        put_action(patch, 0, 5);
        put_action(patch, 3, 1);
        put_bps_signed(patch, 5);
        cases.push_back({"TargetCopy at the output length", with_footer(patch)});
    }
    {
        Bytes patch = header(10, 10);
        put_action(patch, 3, 1);
        put_bps_signed(patch, 0);
        cases.push_back({"TargetCopy of an empty output", with_footer(patch)});
    }
    {
        Bytes patch = header(10, 11);
        put_action(patch, 0, 11);
        cases.push_back({"SourceRead past the source", with_footer(patch)});
    }
    {
        Bytes patch = header(10, 10);
        put_action(patch, 1, 100);
        cases.push_back({"TargetRead past the patch", with_footer(patch)});
    }
    {
        Bytes patch = {'B', 'P', 'S', '1'};
        // Nine bytes without the end bit carry 63 bits; the tenth adds seven more, which no longer
        // fit.
        patch.insert(patch.end(), 9, 0x7F);
        patch.push_back(0xFF);  // a source size beyond 64 bits
        patch.insert(patch.end(), {0x8A, 0x80});
        cases.push_back({"65-bit number", with_footer(patch)});
    }
    {
        Bytes patch = header(10, 10);
        put_action(patch, 1, 1);
        patch.push_back(9);
        // The largest length that encodes: (2^62 - 1) * 4 + 3 is UINT64_MAX. The output limit has
        // to hold for it without an overflowing sum.
        put_action(patch, 3, uint64_t{1} << 62);  // a run far past any output limit
        put_bps_signed(patch, 0);
        cases.push_back({"TargetCopy growing past the output limit", with_footer(patch)});
    }
    cases.push_back({"declared target of 1 TiB", with_footer(header(10, uint64_t{1} << 40))});
    cases.push_back({"declared target just past the limit", with_footer(header(10, vrt::mods::max_bps_target_size + 1))});
    for (const Case& c : cases) {
        Bytes target = sentinel;
        EXPECT_EQ(apply_bps_patch(source, c.patch, target), 1) << c.name;
        EXPECT_EQ(target, sentinel) << c.name;
    }
}

// Together with the last malformed case this pins the limit as inclusive.
TEST(BpsPatchTest, DeclaredTargetMayBeTheLimit) {
    const Bytes source(1, 0x42);
    Bytes target = sentinel;
    EXPECT_EQ(apply_bps_patch(source, with_footer(header(1, vrt::mods::max_bps_target_size)), target), 0);
    EXPECT_TRUE(target.empty());
}

TEST(BpsPatchTest, NumberReadersStopAtTheEnd) {
    const Bytes three = {1, 2, 3};
    size_t position = 0;
    uint32_t word = 0;
    EXPECT_FALSE(vrt::mods::bps_read_u32(three, position, word));
    const Bytes four = {0x78, 0x56, 0x34, 0x12, 0x80};
    // The failed read left position at 0, so all four bytes are read, lowest first, and position
    // then stands on the 0x80 that encodes 0.
    EXPECT_TRUE(vrt::mods::bps_read_u32(four, position, word));
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_EQ(position, 4u);
    uint64_t number = 0;
    EXPECT_TRUE(vrt::mods::bps_read_number(four, position, number));
    EXPECT_EQ(number, 0u);
    EXPECT_FALSE(vrt::mods::bps_read_number(four, position, number));
    Bytes encoded;
    put_bps_signed(encoded, -300);
    position = 0;
    int64_t signed_number = 0;
    EXPECT_TRUE(vrt::mods::bps_read_signed_number(encoded, position, signed_number));
    EXPECT_EQ(signed_number, -300);
    // Appended behind the signed number, where position already stands.
    put_bps_number(encoded, UINT64_MAX);
    EXPECT_TRUE(vrt::mods::bps_read_number(encoded, position, number));
    EXPECT_EQ(number, UINT64_MAX);
}

TEST(BpsPatchTest, Crc32KnownAnswers) {
    const char* text = "123456789";
    EXPECT_EQ(vrt::mods::bps_crc32({reinterpret_cast<const uint8_t*>(text), std::strlen(text)}), 0xCBF43926u);
    EXPECT_EQ(vrt::mods::bps_crc32({}), 0u);
}

TEST(BpsPatchFuzzTest, MutatedPatchesGiveAResultCodeOrTheReferenceTarget) {
    const Bytes source = pseudo_random_bytes(512, 4);
    BpsWriter writer(source, "meta");
    writer.source_read(40);
    writer.target_read(Bytes{9, 8, 7, 6, 5});
    writer.source_copy(60, 200);
    writer.target_copy(70, 30);
    writer.source_copy(20, -100);
    // 195 bytes are out and reading starts at 190, so this copy overlaps itself and the mutants
    // include patches with such a run.
    writer.target_copy(33, 90);
    const Bytes patch = writer.finish();
    vorn::testing::run_fuzz("bps", [&](std::mt19937_64& rng) {
        const Bytes mutated = vorn::testing::mutate_bytes(patch, rng);
        Bytes target = sentinel;
        const int result = apply_bps_patch(source, mutated, target);
        ASSERT_TRUE(result == 0 || result == 1 || result == 2);
        if (result != 0) {
            EXPECT_EQ(target, sentinel);
        } else {
            // A changed patch can still be valid with other output, so an accepted one is checked
            // by size alone.
            EXPECT_LE(target.size(), vrt::mods::max_bps_target_size);
        }
    });
}

}  // namespace
