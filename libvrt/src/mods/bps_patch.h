// The BPS patch format ("BPS1": three header numbers, metadata, a stream of
// SourceRead / TargetRead / SourceCopy / TargetCopy actions and a footer of
// three CRC-32 words) applied to a byte image in memory. The footer CRCs are
// not checked. Every read and write is bounds-checked without overflow, and
// the output is capped at max_bps_target_size, so a hostile patch gives a
// result code, never an exception or an out-of-range access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vrt::mods {

// Largest output a patch may declare or produce.
inline constexpr size_t max_bps_target_size = size_t{256} << 20;

// Result codes of apply_bps_patch.
namespace bps_result {
inline constexpr int applied = 0;
inline constexpr int malformed = 1;
inline constexpr int source_size_mismatch = 2;
}  // namespace bps_result

// The working state of one application.
struct BpsState {
    size_t position = 0;          // next unread patch byte
    std::vector<uint8_t> output;  // the target built so far
    int64_t source_offset = 0;    // SourceCopy's relative offset
    int64_t target_offset = 0;    // TargetCopy's relative offset
};

// Reserves room for a patch's output. A large reservation is backed by huge
// pages where the system offers them: the first touch of a fresh multi-MiB
// output otherwise costs more than building it.
void reserve_patch_output(std::vector<uint8_t>& output, size_t size);

// Applies the patch to source. On 0 the target holds the output; on any
// failure (1 malformed, 2 made for a source of another size) the target is
// left as it was.
int apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch, std::vector<uint8_t>& target);

// One variable-length number; false when the patch ends before its last
// byte or the value does not fit 64 bits.
bool bps_read_number(std::span<const uint8_t> patch, size_t& position, uint64_t& value);
// A number whose lowest bit is the sign.
bool bps_read_signed_number(std::span<const uint8_t> patch, size_t& position, int64_t& value);
// A little-endian 32-bit word.
bool bps_read_u32(std::span<const uint8_t> patch, size_t& position, uint32_t& value);

// One action of `length` bytes each; false instead of reading or writing out
// of bounds or growing the output past max_bps_target_size.
bool bps_source_read(std::span<const uint8_t> source, BpsState& state, uint64_t length);
bool bps_target_read(std::span<const uint8_t> patch, BpsState& state, uint64_t length);
bool bps_source_copy(std::span<const uint8_t> source, std::span<const uint8_t> patch, BpsState& state,
                     uint64_t length);
bool bps_target_copy(std::span<const uint8_t> patch, BpsState& state, uint64_t length);

// CRC-32 (reflected polynomial 0xEDB88320, initial and final inversion); 0
// for no bytes.
uint32_t bps_crc32(std::span<const uint8_t> bytes);

}  // namespace vrt::mods
