/*
 * Applies a BPS patch to a source image and builds the result in memory. apply_bps_patch checks
 * the header, then decodes actions one by one; each action appends to BpsState::output through one
 * of four helpers, which share the read position in the patch and the two running copy offsets. A
 * helper returns false on input that leaves its bounds, and the whole patch is then rejected. The
 * caller's target is replaced only after the last check.
 */
#include "libvrt/src/mods/bps_patch.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vrt::mods {

namespace {

// A BPS patch ends in three 32-bit checksums, 3 * 4 = 12 bytes.
constexpr size_t footer_size = 12;
constexpr uint8_t magic[] = {'B', 'P', 'S', '1'};

// The values are the low two bits of an action number in the patch format, so they must not be
// renumbered.
enum Action : uint64_t { source_read = 0, target_read = 1, source_copy = 2, target_copy = 3 };

// Room left in the output before the cap; the output never exceeds it.
bool output_can_grow(const BpsState& state, uint64_t length) {
    // Subtracting from the cap avoids the overflow that size + length could hit. It relies on the
    // output already being within the cap.
    return length <= max_bps_target_size - state.output.size();
}

// Appends a copy of bytes that lie outside the output.
void append_bytes(BpsState& state, const uint8_t* bytes, uint64_t length) {
    state.output.insert(state.output.end(), bytes, bytes + static_cast<size_t>(length));
}

// Appends `length` bytes (already checked) and returns where they start.
uint8_t* grow_output(BpsState& state, size_t length) {
    const size_t start = state.output.size();
    state.output.resize(start + length);
    // Taken after the resize, which may have moved the buffer.
    return state.output.data() + start;
}

// Appends `length` bytes, each a copy of the byte `output.size() - from`
// places before it, as a byte-by-byte copy from `from` would (the copy may
// read what it wrote itself). Each pass copies a whole number of periods
// that lie behind the write position, so a run doubles per pass instead of
// moving one byte at a time; a copy that does not overlap takes one pass.
void append_repeating(BpsState& state, size_t from, size_t length) {
    const size_t start = state.output.size();
    const size_t period = start - from;
    uint8_t* const data = grow_output(state, length);
    uint8_t* const base = data - start;
    size_t written = 0;
    while (written < length) {
        // With from 3, start 5 and length 7 the period is 2 and the passes copy 2, 4 and 1 bytes.
        // The source ends at or before the write position, as memcpy requires. The period cannot
        // be 0, because bps_target_copy demands an offset below the output size.
        const size_t available = (period + written) / period * period;
        const size_t chunk = std::min(available, length - written);
        std::memcpy(base + start + written, base + start + written - available, chunk);
        written += chunk;
    }
}

constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            // One step of the bit-reflected CRC-32, lowest bit first; the table is computed at
            // compile time.
            value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        }
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

}  // namespace

void reserve_patch_output(std::vector<uint8_t>& output, size_t size) {
    output.reserve(size);
    constexpr size_t huge_page = size_t{2} << 20;
    // Below 4 MiB the advice is skipped.
    if (output.capacity() < 2 * huge_page) {
        return;
    }
    // Only advice: where huge pages are unavailable the call fails and
    // nothing changes.
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(output.data());
    // Rounds the start up and the end down, so the advice covers only whole pages inside the
    // vector's buffer.
    const uintptr_t first = (begin + page - 1) & ~(page - 1);
    const uintptr_t last = (begin + output.capacity()) & ~(page - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

// Reads a number stored in groups of 7 bits, lowest first, with the high bit marking the last
// byte. Each further byte also adds its place value, so no number has two encodings: 0x80 is 0,
// 0xFF is 127, and 0x00 0x81 gives 128 + 1 * 128 = 256. Position and value change only on success.
bool bps_read_number(std::span<const uint8_t> patch, size_t& position, uint64_t& value) {
    uint64_t result = 0;
    uint64_t shift = 1;
    size_t at = position;
    for (;;) {
        if (at >= patch.size()) {
            return false;
        }
        const uint8_t byte = patch[at++];
        uint64_t term = 0;
        if (__builtin_mul_overflow(uint64_t{byte & 0x7Fu}, shift, &term) ||
            __builtin_add_overflow(result, term, &result)) {
            return false;
        }
        if ((byte & 0x80) != 0) {
            break;
        }
        // Another shift by 7 would push bits out of the 64-bit place value.
        if (shift > (UINT64_MAX >> 7)) {
            return false;
        }
        shift <<= 7;
        if (__builtin_add_overflow(result, shift, &result)) {
            return false;
        }
    }
    position = at;
    value = result;
    return true;
}

bool bps_read_signed_number(std::span<const uint8_t> patch, size_t& position, int64_t& value) {
    uint64_t raw = 0;
    if (!bps_read_number(patch, position, raw)) {
        return false;
    }
    // The lowest bit is the sign: raw 5 gives -2 and raw 4 gives 2. The halved value fits in
    // int64_t, so negating it cannot overflow.
    const auto magnitude = static_cast<int64_t>(raw >> 1);
    value = (raw & 1) != 0 ? -magnitude : magnitude;
    return true;
}

bool bps_read_u32(std::span<const uint8_t> patch, size_t& position, uint32_t& value) {
    // The position is compared first because the subtraction would wrap if it lay past the end.
    if (position > patch.size() || patch.size() - position < 4) {
        return false;
    }
    value = uint32_t{patch[position]} | uint32_t{patch[position + 1]} << 8 | uint32_t{patch[position + 2]} << 16 |
            uint32_t{patch[position + 3]} << 24;
    position += 4;
    return true;
}

bool bps_source_read(std::span<const uint8_t> source, BpsState& state, uint64_t length) {
    // Reads the source at the place the output has reached: with 100 bytes written, length 5
    // copies source bytes 100 to 104. It does not touch source_offset.
    const size_t start = state.output.size();
    if (start > source.size() || length > source.size() - start || !output_can_grow(state, length)) {
        return false;
    }
    append_bytes(state, source.data() + start, length);
    return true;
}

bool bps_target_read(std::span<const uint8_t> patch, BpsState& state, uint64_t length) {
    if (state.position > patch.size() || length > patch.size() - state.position || !output_can_grow(state, length)) {
        return false;
    }
    append_bytes(state, patch.data() + state.position, length);
    state.position += static_cast<size_t>(length);
    return true;
}

bool bps_source_copy(std::span<const uint8_t> source, std::span<const uint8_t> patch, BpsState& state,
                     uint64_t length) {
    int64_t delta = 0;
    int64_t offset = 0;
    // The delta is relative to where the last source copy ended. From offset 10, a delta of -4 and
    // length 3 copy bytes 6 to 8 and leave the offset at 9.
    if (!bps_read_signed_number(patch, state.position, delta) ||
        __builtin_add_overflow(state.source_offset, delta, &offset) || offset < 0) {
        return false;
    }
    const auto at = static_cast<uint64_t>(offset);
    if (at > source.size() || length > source.size() - at || !output_can_grow(state, length)) {
        return false;
    }
    append_bytes(state, source.data() + at, length);
    state.source_offset = offset + static_cast<int64_t>(length);
    return true;
}

bool bps_target_copy(std::span<const uint8_t> patch, BpsState& state, uint64_t length) {
    int64_t delta = 0;
    int64_t offset = 0;
    // Only the start has to lie inside the output. The end may pass it, since a run may read bytes
    // it has just written.
    if (!bps_read_signed_number(patch, state.position, delta) ||
        __builtin_add_overflow(state.target_offset, delta, &offset) || offset < 0 ||
        static_cast<uint64_t>(offset) >= state.output.size() || !output_can_grow(state, length)) {
        return false;
    }
    append_repeating(state, static_cast<size_t>(offset), static_cast<size_t>(length));
    state.target_offset = offset + static_cast<int64_t>(length);
    return true;
}

int apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch, std::vector<uint8_t>& target) {
    if (patch.size() <= sizeof(magic) || !std::equal(std::begin(magic), std::end(magic), patch.begin())) {
        return bps_result::malformed;
    }
    BpsState state;
    state.position = sizeof(magic);
    uint64_t header[3] = {};  // source size, target size, metadata size
    for (uint64_t& number : header) {
        if (!bps_read_number(patch, state.position, number) || state.position >= patch.size()) {
            return bps_result::malformed;
        }
    }
    const uint64_t metadata_size = header[2];
    if (metadata_size >= patch.size() - state.position) {
        return bps_result::malformed;
    }
    state.position += static_cast<size_t>(metadata_size);
    // Has its own result, so a caller can tell a wrong source from a damaged patch.
    if (header[0] != source.size()) {
        return bps_result::source_size_mismatch;
    }
    // Tested before reserving, so a header cannot request an allocation above the cap.
    if (header[1] > max_bps_target_size) {
        return bps_result::malformed;
    }
    reserve_patch_output(state.output, static_cast<size_t>(header[1]));

    while (state.position + footer_size < patch.size()) {
        uint64_t action = 0;
        if (!bps_read_number(patch, state.position, action)) {
            return bps_result::malformed;
        }
        // The low two bits select the action and the rest is the length minus one: 13 is a
        // target_read of 4 bytes, as 13 & 3 = 1 and (13 >> 2) + 1 = 4.
        const uint64_t length = (action >> 2) + 1;
        bool ok = false;
        switch (action & 3) {
            case source_read:
                ok = bps_source_read(source, state, length);
                break;
            case target_read:
                ok = bps_target_read(patch, state, length);
                break;
            case source_copy:
                ok = bps_source_copy(source, patch, state, length);
                break;
            case target_copy:
                ok = bps_target_copy(patch, state, length);
                break;
        }
        if (!ok) {
            return bps_result::malformed;
        }
    }
    // Rejects a patch whose last action ran into the footer, or that has no room for one.
    if (state.position + footer_size != patch.size()) {
        return bps_result::malformed;
    }
    target = std::move(state.output);
    return bps_result::applied;
}

uint32_t bps_crc32(std::span<const uint8_t> bytes) {
    // Starts with all ones and inverts at the end, so empty input gives 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : bytes) {
        crc = crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

}  // namespace vrt::mods
