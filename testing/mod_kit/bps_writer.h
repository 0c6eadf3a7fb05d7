// A small BPS patch writer for tests and benchmarks: the caller names each
// action and the writer encodes it and keeps, byte by byte, the target that
// the action must produce, as a reference for the applier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorn::testing::mod_kit {

// The format's variable-length number, appended to out.
void put_bps_number(std::vector<uint8_t>& out, uint64_t value);
// A signed number (sign in the lowest bit).
void put_bps_signed(std::vector<uint8_t>& out, int64_t value);

class BpsWriter {
public:
    explicit BpsWriter(std::span<const uint8_t> source, std::string metadata = {});

    void source_read(size_t length);
    void target_read(std::span<const uint8_t> bytes);
    // Moves the source-relative offset by delta, then copies.
    void source_copy(size_t length, int64_t delta);
    // Moves the target-relative offset by delta, then copies byte by byte.
    void target_copy(size_t length, int64_t delta);

    // Header, metadata, actions and the footer (source, target and patch
    // CRC-32). The declared target size defaults to the reference's length.
    std::vector<uint8_t> finish(std::optional<uint64_t> declared_target_size = std::nullopt) const;

    // What applying the patch must give.
    const std::vector<uint8_t>& target() const { return target_; }

private:
    void put_action(unsigned kind, size_t length);

    std::vector<uint8_t> source_;
    std::string metadata_;
    std::vector<uint8_t> actions_;
    std::vector<uint8_t> target_;
    int64_t source_offset_ = 0;
    int64_t target_offset_ = 0;
};

}  // namespace vorn::testing::mod_kit
