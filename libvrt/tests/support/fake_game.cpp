/*
 * Builds a small guest code section twice, as x86-64 stubs in a mapped page and as MIPS words in a
 * ROM image. The constructor writes both and registers them with the runtime, after which tests
 * can run a stub or read its bytes. The page stays mapped until the destructor.
 */
#include "libvrt/tests/support/fake_game.h"

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>

#include "libvrt/src/rom_image.h"
#include "libvrt/src/sections.h"

namespace vorn::testing {

FakeGame::FakeGame(size_t count, size_t misaligned) : functions_(count) {
    // Rounds up to whole 4096-byte pages: 4 functions take 64 bytes and get 4096.
    page_size_ = ((count * 16) + 4095) & ~size_t{4095};
    void* page = mmap(nullptr, page_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) throw std::runtime_error("no page for the fake game");
    page_ = static_cast<uint8_t*>(page);
    // 0xCC is int3, so execution that strays outside a stub traps.
    std::memset(page_, 0xCC, page_size_);
    std::vector<uint8_t> rom(0x2000, 0);
    for (size_t i = 0; i < count; ++i) {
        // mov qword [rsi + 0x10], 100 + i; ret  (r2 is the third slot)
        const uint8_t code[] = {0x48, 0xC7, 0x46, 0x10, static_cast<uint8_t>(100 + i), 0, 0, 0, 0xC3};
        // A stub is 9 bytes long, so even shifted by 4 it ends within its 16-byte slot.
        uint8_t* entry = page_ + 16 * i + (i == misaligned ? 4 : 0);
        std::memcpy(entry, code, sizeof code);
        functions_[i] = FuncEntry{reinterpret_cast<vrt_func_t*>(entry), static_cast<uint32_t>(0x10 * i), 0x10};
        // addiu v0, zero, 7 + i; jr ra; nop; nop  (big-endian, as the ROM holds it)
        const uint32_t words[] = {0x24020007u + static_cast<uint32_t>(i), 0x03E00008, 0, 0};
        for (size_t w = 0; w < 4; ++w) {
            for (size_t b = 0; b < 4; ++b) {
                rom[section_rom + 0x10 * i + 4 * w + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
            }
        }
    }
    mprotect(page_, page_size_, PROT_READ | PROT_EXEC);
    // The entry holds a pointer into functions_, so that vector must not reallocate from here on.
    section_ = SectionTableEntry{section_rom, section_ram, static_cast<uint32_t>(0x10 * count), functions_.data(),
                                 count, nullptr, 0, 0};
    vrt::register_section_table({&section_, 1, 1}, {});
    vrt::init_overlays();
    vrt::set_rom_contents(std::move(rom));
}

FakeGame::~FakeGame() { munmap(page_, page_size_); }

vrt_func_t* FakeGame::function(size_t i) const { return functions_[i].func; }

uint64_t FakeGame::call(size_t i, uint8_t* rdram) const {
    vrt_context ctx{};
    functions_[i].func(rdram, &ctx);
    return ctx.r2;
}

std::array<uint8_t, 16> FakeGame::entry_bytes(size_t i) const {
    std::array<uint8_t, 16> bytes;
    // Copies from the slot's start, so a misaligned function, as built, shows four 0xCC bytes
    // first.
    std::memcpy(bytes.data(), page_ + 16 * i, 16);
    return bytes;
}

}  // namespace vorn::testing
