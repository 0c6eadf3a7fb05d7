// Reads guest values out of a big-endian RDRAM snapshot: the byte of guest
// address 0x80000000 + n is byte n of the view. A read that does not lie
// wholly inside the view gives 0, so no snapshot content or size can make a
// reader leave it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorn::desktop::game {

// The size of a complete snapshot: the console's 8 MiB.
inline constexpr size_t snapshot_size = 0x800000;

class SnapshotReader {
public:
    explicit SnapshotReader(std::span<const uint8_t> view) : view_(view) {}

    size_t size() const { return view_.size(); }
    bool complete() const { return view_.size() == snapshot_size; }

    uint8_t u8(uint32_t address) const;
    uint16_t u16(uint32_t address) const;
    int16_t s16(uint32_t address) const { return static_cast<int16_t>(u16(address)); }
    uint32_t u32(uint32_t address) const;
    int32_t s32(uint32_t address) const { return static_cast<int32_t>(u32(address)); }
    float f32(uint32_t address) const;

private:
    // The view's bytes for [address, address + width), or null when they do
    // not all lie inside the view.
    const uint8_t* bytes(uint32_t address, uint32_t width) const;
    std::span<const uint8_t> view_;
};

}  // namespace vorn::desktop::game
