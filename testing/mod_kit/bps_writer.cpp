/*
 * Builds a BPS patch together with the bytes it should produce. Each action call appends its
 * encoding to one buffer and performs the same action on the reference target, so calls must come
 * in patch order. Finishing wraps the collected actions in header and checksums and leaves the
 * writer unchanged.
 */
#include "testing/mod_kit/bps_writer.h"

#include "libvrt/src/mods/bps_patch.h"

namespace vorn::testing::mod_kit {

namespace {
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}
}  // namespace

// Writes seven bits per byte, lowest first, with the top bit marking the last byte. Subtracting
// one after each unfinished byte gives every value a single encoding: 127 is FF and 128 is 00 80.
void put_bps_number(std::vector<uint8_t>& out, uint64_t value) {
    for (;;) {
        const uint8_t low = value & 0x7F;
        value >>= 7;
        if (value == 0) {
            out.push_back(low | 0x80);
            return;
        }
        out.push_back(low);
        --value;
    }
}

void put_bps_signed(std::vector<uint8_t>& out, int64_t value) {
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    put_bps_number(out, magnitude << 1 | (value < 0 ? 1 : 0));
}

BpsWriter::BpsWriter(std::span<const uint8_t> source, std::string metadata)
    : source_(source.begin(), source.end()), metadata_(std::move(metadata)) {}

// The length must be at least 1, because it is stored minus one: kind 1 with 5 bytes gives 4 << 2
// | 1 = 17.
void BpsWriter::put_action(unsigned kind, size_t length) { put_bps_number(actions_, (uint64_t{length} - 1) << 2 | kind); }

void BpsWriter::source_read(size_t length) {
    put_action(0, length);
    for (size_t i = 0; i < length; ++i) {
        // Reads at the target's current length, so source_offset_ plays no part.
        target_.push_back(source_.at(target_.size()));
    }
}

void BpsWriter::target_read(std::span<const uint8_t> bytes) {
    put_action(1, bytes.size());
    actions_.insert(actions_.end(), bytes.begin(), bytes.end());
    target_.insert(target_.end(), bytes.begin(), bytes.end());
}

void BpsWriter::source_copy(size_t length, int64_t delta) {
    put_action(2, length);
    put_bps_signed(actions_, delta);
    source_offset_ += delta;
    for (size_t i = 0; i < length; ++i) {
        target_.push_back(source_.at(static_cast<size_t>(source_offset_++)));
    }
}

void BpsWriter::target_copy(size_t length, int64_t delta) {
    put_action(3, length);
    put_bps_signed(actions_, delta);
    target_offset_ += delta;
    for (size_t i = 0; i < length; ++i) {
        // The copy may read bytes it has just appended: from offset 0 of a one-byte target, length
        // 3 gives four equal bytes.
        target_.push_back(target_.at(static_cast<size_t>(target_offset_++)));
    }
}

std::vector<uint8_t> BpsWriter::finish(std::optional<uint64_t> declared_target_size) const {
    std::vector<uint8_t> patch = {'B', 'P', 'S', '1'};
    put_bps_number(patch, source_.size());
    put_bps_number(patch, declared_target_size.value_or(target_.size()));
    put_bps_number(patch, metadata_.size());
    patch.insert(patch.end(), metadata_.begin(), metadata_.end());
    patch.insert(patch.end(), actions_.begin(), actions_.end());
    put_u32(patch, vrt::mods::bps_crc32(source_));
    put_u32(patch, vrt::mods::bps_crc32(target_));
    // Computed before its own bytes are appended, so it covers everything else, both earlier
    // checksums included.
    put_u32(patch, vrt::mods::bps_crc32(patch));
    return patch;
}

}  // namespace vorn::testing::mod_kit
