// A game for the mod-loading tests: one code section (ROM 0x1000, RAM
// 0x80000400) of `count` functions, 16 bytes of guest code each. Function i
// is native code that sets r2 = 100 + i, each on its own 16-byte boundary in
// an executable page (but for function `misaligned`, whose code starts 4
// bytes into its slot), and MIPS code in the ROM image that sets r2 = 7 + i.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libvrt/vrt.h"

namespace vorn::testing {

class FakeGame {
public:
    static constexpr uint32_t section_rom = 0x1000;
    static constexpr uint32_t section_ram = 0x80000400;

    // Registers the section table and a ROM image holding the MIPS code.
    explicit FakeGame(size_t count = 4, size_t misaligned = SIZE_MAX);
    ~FakeGame();
    FakeGame(const FakeGame&) = delete;
    FakeGame& operator=(const FakeGame&) = delete;

    static uint32_t vram(size_t i) { return section_ram + 0x10 * static_cast<uint32_t>(i); }
    vrt_func_t* function(size_t i) const;
    // r2 after calling function i's native entry.
    uint64_t call(size_t i, uint8_t* rdram = nullptr) const;
    std::array<uint8_t, 16> entry_bytes(size_t i) const;

private:
    uint8_t* page_ = nullptr;
    size_t page_size_ = 0;
    std::vector<FuncEntry> functions_;
    SectionTableEntry section_{};
};

}  // namespace vorn::testing
