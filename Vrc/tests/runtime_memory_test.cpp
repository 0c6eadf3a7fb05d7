// The runtime header's guest memory access: the host offset of an address and
// the unaligned loads and stores, which work a word at a time on the native
// layout, against the reference interpreter's byte-wise big-endian memory.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <vector>

#include "Vrc/runtime/vrt_recomp.h"
#include "support/encode.h"
#include "testing/mips_interpreter/mips_interpreter.h"

namespace {

using vrc_test::mips::i_type;
using vrc_test::mips::jr;
using vrc_test::mips::nop;

constexpr uint32_t guest_base = 0x80000000u;
constexpr uint32_t window = 0x80000100u;  // the bytes the loads and stores touch
constexpr uint32_t window_size = 32;

uint8_t pattern(uint32_t i) {
    return static_cast<uint8_t>(0x91 + 7 * i);
}

uint64_t sext32(uint32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

TEST(RuntimeMemory, HostOffsetIsTheSignExtendedSumPlus0x80000000InBothArgumentOrders) {
    struct Case {
        uint64_t base;
        int32_t offset;
        uint32_t host_offset;
    };
    const Case cases[] = {
        {sext32(0x80000000u), 0, 0},
        {sext32(0x80000010u), -0x10, 0},
        {sext32(0x807FFFF0u), 0x1C, 0x0080000Cu},
        {sext32(0x80000000u), -4, 0xFFFFFFFCu},  // wraps below KSEG0 to 0x7FFFFFFC
        {0x7FFFFFF0u, 0x10, 0},                  // wraps to 0x80000000
        {sext32(0xFFFFFFFFu), 1, 0x80000000u},   // wraps to address 0
        {0x00000000u, 0, 0x80000000u},
        {0xFFFFFFFF00001000ull, 8, 0x80001008u},  // only the low 32 bits count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VRT_OFFSET(c.base, c.offset), c.host_offset) << fmt::format("{:#x} {}", c.base, c.offset);
        EXPECT_EQ(VRT_OFFSET(c.offset, c.base), c.host_offset) << fmt::format("{:#x} {}", c.base, c.offset);
    }
}

enum class Kind { Load, Store };

struct UnalignedOp {
    const char* name;
    uint32_t opcode;
    Kind kind;
    gpr (*load)(uint8_t*, gpr, gpr, int64_t);
    void (*store)(uint8_t*, int64_t, gpr, gpr);
};

const UnalignedOp unaligned_ops[] = {
    {"lwl", 0x22, Kind::Load, do_lwl, nullptr},  {"lwr", 0x26, Kind::Load, do_lwr, nullptr},
    {"ldl", 0x1A, Kind::Load, do_ldl, nullptr},  {"ldr", 0x1B, Kind::Load, do_ldr, nullptr},
    {"swl", 0x2A, Kind::Store, nullptr, do_swl}, {"swr", 0x2E, Kind::Store, nullptr, do_swr},
    {"sdl", 0x2C, Kind::Store, nullptr, do_sdl}, {"sdr", 0x2D, Kind::Store, nullptr, do_sdr},
};

// Guest memory as the runtime lays it out: native 32-bit words, so the byte
// at guest address A sits at host offset (A - 0x80000000) ^ 3.
struct HostMemory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x200, 0);
    uint8_t* rdram() { return bytes.data(); }
    uint8_t& at(uint32_t address) { return bytes[(address - guest_base) ^ 3]; }
};

TEST(RuntimeMemory, UnalignedLoadsAndStoresMatchTheInterpreterAtEveryAlignment) {
    const uint64_t old_value = 0xF0E1D2C3B4A59687ull;
    for (const UnalignedOp& op : unaligned_ops) {
        for (uint32_t address = window + 8; address < window + 24; ++address) {
            for (int32_t offset : {0, -5, 3}) {
                const std::string what = fmt::format("{} at {:#x}, offset {}", op.name, address, offset);
                const uint64_t base = sext32(address - static_cast<uint32_t>(offset));

                mips_ref::Memory reference(guest_base, 0x1000);
                HostMemory host;
                for (uint32_t i = 0; i < window_size; ++i) {
                    reference.write8(window + i, pattern(i));
                    host.at(window + i) = pattern(i);
                }
                reference.write32(guest_base, i_type(op.opcode, 4, 2, offset));
                reference.write32(guest_base + 4, jr(31));
                reference.write32(guest_base + 8, nop());
                mips_ref::Interpreter interpreter(reference);
                interpreter.state().gpr[2] = old_value;
                interpreter.state().gpr[4] = base;
                interpreter.call(guest_base);

                if (op.kind == Kind::Load) {
                    EXPECT_EQ(op.load(host.rdram(), old_value, base, offset), interpreter.state().gpr[2]) << what;
                } else {
                    op.store(host.rdram(), offset, base, old_value);
                    for (uint32_t i = 0; i < window_size; ++i) {
                        ASSERT_EQ(host.at(window + i), reference.read8(window + i)) << what << ", byte " << i;
                    }
                }
            }
        }
    }
}

}  // namespace
