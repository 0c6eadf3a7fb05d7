// Data operations against exact expectations: the guest memory layout,
// unaligned accesses, division corner cases, conversions and the rounding
// mode, the FPU register modes, and the coprocessor moves.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <functional>

#include "support/live_harness.h"

namespace {

using namespace live_test;
using namespace live_test::mips;
// This guest address is byte 0x100 of the rdram block, which is why the first case can write its
// bytes straight to rdram() + 0x100.
constexpr uint32_t base = 0x80000100;  // a0 holds it in every case

// Widens a 32-bit value the way the guest keeps it in a register: 0x80000100 becomes
// 0xFFFFFFFF80000100, while 0x7FFF0000 stays as it is.
uint64_t sext(uint32_t x) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(x))); }
// Copies the bits instead of casting the pointer, which would break the aliasing rules; 1.5f gives
// 0x3FC00000.
uint32_t float_bits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The code holds only the instructions under test; the test appends the return. Setup runs after
// a0 has been set to base, and check sees the machine after the call. The fr flag chooses the FPU
// register mode the machine is created with.
struct DataCase {
    const char* name;
    std::vector<uint32_t> code;
    bool fr;
    std::function<void(GuestMachine&)> setup;
    std::function<void(GuestMachine&)> check;
};

// The multiply and divide cases end with these two moves so that the check can read hi from r2 and
// lo from r3.
constexpr uint32_t mfhi_v0 = special(0, 0, v0, 0, 0x10);
constexpr uint32_t mflo_v1 = special(0, 0, v1, 0, 0x12);

const std::vector<DataCase> cases = {
    {"halfword at A^2 and byte at A^3", {i_type(33, a0, v0, 2), i_type(32, a0, v1, 3)}, true,
     [](GuestMachine& m) { std::memcpy(m.rdram() + 0x100, "\x44\x83\x22\x11", 4); },
     [](GuestMachine& m) {
         // Words are kept in host order, so a guest halfword at offset 2 sits at 2 ^ 2 = 0: the
         // bytes 44 83 read little-endian give 0x8344, which is negative and gets sign-extended.
         // The byte at offset 3 sits at 3 ^ 3 = 0 and is positive.
         EXPECT_EQ(m.ctx().r2, sext(0xFFFF8344));  // native bytes 0 and 1
         EXPECT_EQ(m.ctx().r3, 0x44u);             // native byte 0
     }},
    {"ld and sd swap the word halves", {i_type(55, a0, v0, 0), i_type(63, a0, a1, 16)}, true,
     [](GuestMachine& m) {
         vrt::write_u32(m.rdram(), base, 0xAABBCCDD);
         vrt::write_u32(m.rdram(), base + 4, 0x11223344);
         m.ctx().r5 = 0x0102030405060708ull;
     },
     [](GuestMachine& m) {
         // The word at the lower address is the high half. A plain 8-byte host load would give
         // 0x11223344AABBCCDD, so the halves must be exchanged, and the same goes for the store
         // checked below.
         EXPECT_EQ(m.ctx().r2, 0xAABBCCDD11223344ull);
         EXPECT_EQ(vrt::read_u32(m.rdram(), base + 16), 0x01020304u);
         EXPECT_EQ(vrt::read_u32(m.rdram(), base + 20), 0x05060708u);
     }},
    {"lwl at 0 and lwr at 3 load the whole word; lwr at 0 only the low byte",
     {i_type(34, a0, 6, 0), i_type(38, a0, 7, 3), i_type(38, a0, 8, 0)}, true,
     [](GuestMachine& m) {
         vrt::write_u32(m.rdram(), base, 0x8899AABB);
         // The old register value is recognizable in each byte, so the result shows which bytes a
         // partial load merged and which it kept.
         m.ctx().r6 = m.ctx().r7 = m.ctx().r8 = 0x0123456789ABCDEFull;
     },
     [](GuestMachine& m) {
         EXPECT_EQ(m.ctx().r6, sext(0x8899AABB));
         EXPECT_EQ(m.ctx().r7, sext(0x8899AABB));
         // In guest order byte 0 of the word is 0x88. lwr at offset 0 places it in the lowest byte
         // and keeps the other 56 bits, so this partial load does no sign extension, unlike the
         // two full ones above.
         EXPECT_EQ(m.ctx().r8, 0x0123456789ABCD88ull);
     }},
    {"swl at 0 and swr at 3 store the whole word; swl at 3 only byte 3",
     {i_type(42, a0, a1, 0), i_type(46, a0, a1, 7), i_type(42, a0, a1, 11)}, true,
     [](GuestMachine& m) {
         // Three words are filled with a pattern, one for each store, so that bytes a partial
         // store must leave alone can be told from those it wrote.
         for (uint32_t a = base; a < base + 12; a += 4) vrt::write_u32(m.rdram(), a, 0xEEEEEEEE);
         // The upper half is set to ones to show that it does not reach memory: swl and swr take
         // only the low 32 bits of the register.
         m.ctx().r5 = 0xFFFFFFFF11223344ull;
     },
     [](GuestMachine& m) {
         EXPECT_EQ(vrt::read_u32(m.rdram(), base), 0x11223344u);
         EXPECT_EQ(vrt::read_u32(m.rdram(), base + 4), 0x11223344u);
         // swl at the last byte of a word stores just the top byte of the 32-bit value, 0x11, into
         // that byte.
         EXPECT_EQ(vrt::read_u32(m.rdram(), base + 8), 0xEEEEEE11u);
     }},
    {"a load into r0 touches no memory", {lw(0, 0, a1)}, true,
     [](GuestMachine& m) { m.ctx().r5 = sext(0x7FFF0000); },  // outside the writable part
     [](GuestMachine& m) { EXPECT_EQ(m.ctx().r0, 0u); }},
    {"div by zero with a negative dividend", {special(a1, 0, 0, 0, 0x1A), mfhi_v0, mflo_v1}, true,
     [](GuestMachine& m) { m.ctx().r5 = sext(static_cast<uint32_t>(-5)); },
     [](GuestMachine& m) {
         // An x86 divide instruction faults on a zero divisor, so the generated code has to
         // deliver the guest's result by another way: hi takes the dividend, and lo is 1 because
         // the dividend is negative.
         EXPECT_EQ(m.ctx().r2, sext(static_cast<uint32_t>(-5)));
         EXPECT_EQ(m.ctx().r3, 1u);
     }},
    {"divu by zero", {special(a1, 0, 0, 0, 0x1B), mfhi_v0, mflo_v1}, true,
     [](GuestMachine& m) { m.ctx().r5 = 7; },
     [](GuestMachine& m) {
         // The unsigned form also leaves the dividend in hi, but lo becomes all ones over the full
         // 64 bits.
         EXPECT_EQ(m.ctx().r2, 7u);
         EXPECT_EQ(m.ctx().r3, ~uint64_t{0});
     }},
    {"ddiv of the most negative value by -1", {special(a1, 6, 0, 0, 0x1E), mfhi_v0, mflo_v1}, true,
     [](GuestMachine& m) {
         // The quotient 2^63 does not fit in a signed 64-bit value, and the x86 divide faults on
         // it too. The expected result wraps back to the dividend with a remainder of zero.
         m.ctx().r5 = 0x8000000000000000ull;
         m.ctx().r6 = ~uint64_t{0};
     },
     [](GuestMachine& m) {
         EXPECT_EQ(m.ctx().r2, 0u);
         EXPECT_EQ(m.ctx().r3, 0x8000000000000000ull);
     }},
    {"mult puts the sign-extended halves in hi and lo", {special(a1, 6, 0, 0, 0x18), mfhi_v0, mflo_v1}, true,
     [](GuestMachine& m) {
         m.ctx().r5 = sext(0x80000000);
         m.ctx().r6 = 3;
     },
     [](GuestMachine& m) {
         // The product is 0xFFFFFFFE80000000. Each half is sign-extended on its own, so lo is
         // negative here as well, not just the low 32 bits with zeros above.
         EXPECT_EQ(m.ctx().r2, sext(0xFFFFFFFE));  // -0x180000000
         EXPECT_EQ(m.ctx().r3, sext(0x80000000));
     }},
    {"cvt.w.s follows the rounding mode, round.w.s rounds half away, trunc.w.s truncates",
     {ctc1(a1, 31), cop1(16, 0, 2, 4, 36), ctc1(0, 31), cop1(16, 0, 2, 6, 36), cop1(16, 0, 8, 10, 12),
      cop1(16, 0, 12, 14, 13), ctc1(6, 31), cop1(16, 0, 8, 16, 12)}, true,
     [](GuestMachine& m) {
         // The sequence converts 2.7 toward zero to get 2, then sets the mode to 0, nearest, and
         // gets 3. The last ctc1 selects mode 3 before 2.5 is rounded again: following that mode
         // would give 2.
         m.ctx().r5 = 1;  // toward zero
         m.ctx().r6 = 3;  // toward minus infinity
         fpr(m.ctx(), 2).fl = 2.7f;
         fpr(m.ctx(), 8).fl = 2.5f;
         fpr(m.ctx(), 12).fl = -2.7f;
     },
     [](GuestMachine& m) {
         EXPECT_EQ(fpr(m.ctx(), 4).u32l, 2u);
         EXPECT_EQ(fpr(m.ctx(), 6).u32l, 3u);
         // 2.5 lies exactly between two integers, so it separates rounding half away from zero (3)
         // from rounding half to even (2).
         EXPECT_EQ(fpr(m.ctx(), 10).u32l, 3u);
         EXPECT_EQ(fpr(m.ctx(), 14).u32l, static_cast<uint32_t>(-2));
         EXPECT_EQ(fpr(m.ctx(), 16).u32l, 3u) << "round.w.s ignores the mode";
     }},
    {"ctc1 keeps only the rounding field", {ctc1(a1, 31), cfc1(v0, 31), ctc1(0, 31)}, true,
     [](GuestMachine& m) { m.ctx().r5 = 0x01000003; }, [](GuestMachine& m) { EXPECT_EQ(m.ctx().r2, 3u); }},
    {"mfc0 of the status zero-extends", {mfc0(v0, 12), mfc0(0, 12)}, true,
     [](GuestMachine&) { record().status = 0x80000001; },
     [](GuestMachine& m) { EXPECT_EQ(m.ctx().r2, 0x80000001u); }},
    {"cvt.w.s into an odd register writes through f_odd (FR=0)", {cop1(16, 0, 2, 5, 36)}, false,
     [](GuestMachine& m) {
         fpr(m.ctx(), 2).fl = 41.0f;
         fpr(m.ctx(), 4).u64 = 0;
         fpr(m.ctx(), 5).u64 = 0x5555555555555555ull;
     },
     [](GuestMachine& m) {
         // With FR=0 an odd register is the upper half of the even one below it, so the converted
         // 41 lands in bits 32 to 63 of f4 and the separate slot 5 must keep its pattern.
         EXPECT_EQ(fpr(m.ctx(), 4).u64, 41ull << 32);  // the high half of f4
         EXPECT_EQ(fpr(m.ctx(), 5).u64, 0x5555555555555555ull);
     }},
    {"lwc1 into an even register leaves the odd half (FR=0)", {i_type(49, a0, 6, 0), mfc1(v0, 7)}, false,
     [](GuestMachine& m) {
         vrt::write_u32(m.rdram(), base, float_bits(1.5f));
         fpr(m.ctx(), 6).u64 = 0x4444444433333333ull;
     },
     [](GuestMachine& m) {
         EXPECT_EQ(fpr(m.ctx(), 6).u64, 0x4444444400000000ull | float_bits(1.5f));
         // Reading f7 gives the upper half of f6, which the load must not have disturbed.
         EXPECT_EQ(m.ctx().r2, 0x44444444u);
     }},
    {"mtc1 to an odd register in FR=1 writes its own slot", {mtc1(a1, 7)}, true,
     [](GuestMachine& m) { m.ctx().r5 = 0x12345678; },
     [](GuestMachine& m) {
         // With FR=1 the same register number is a register of its own, so the even neighbour
         // stays zero.
         EXPECT_EQ(fpr(m.ctx(), 7).u32l, 0x12345678u);
         EXPECT_EQ(fpr(m.ctx(), 6).u64, 0u);
     }},
    {"an add into r0 has no effect", {addu(0, a0, a0)}, true, [](GuestMachine&) {},
     [](GuestMachine& m) { EXPECT_EQ(m.ctx().r0, 0u); }},
};

TEST(LiveDataOps, EachCaseLeavesExactlyTheExpectedState) {
    // The cases that use ctc1 can leave the host in another rounding mode, and one of them ends on
    // mode 3. The mode is put back after the loop so that later tests in this process do not
    // inherit it.
    const int host_mode = std::fegetround();
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs as one function. The nop fills the delay slot of the return, which
        // belongs to the function and would be missing without it.
        std::vector<uint32_t> code = c.code;
        code.push_back(jr_ra());
        code.push_back(nop());
        const auto context = one_function_context(0x80020000, code);
        const BuiltModule built = build_module(context, recording_bindings());
        ASSERT_TRUE(built.all_recompiled);
        ASSERT_TRUE(built.module.good);
        // A new machine for each case keeps registers and guest memory from leaking into the next.
        GuestMachine machine(c.fr);
        machine.ctx().r4 = sext(base);
        c.setup(machine);
        machine.call(built.module.functions[0]);
        c.check(machine);
    }
    std::fesetround(host_mode);
}

TEST(LiveDataOps, UnsupportedInputMarksTheGeneratorFailed) {
    Vrc::InstructionOperands operands;
    operands.rt = 2;
    const Vrc::UnaryOperation to_u64{Vrc::UnaryOpKind::ToU64, Vrc::OperandKind::Rt, Vrc::OperandKind::Rs, false, false};
    const Vrc::BinaryOperation always{Vrc::BinaryOpKind::True, Vrc::OperandKind::Rt,
                                      {{Vrc::UnaryOpKind::None, Vrc::UnaryOpKind::None},
                                       {Vrc::OperandKind::Rs, Vrc::OperandKind::Rs}}, false, false};
    const Vrc::UnaryOperation reserved{Vrc::UnaryOpKind::None, Vrc::OperandKind::FdU32H, Vrc::OperandKind::Rs,
                                       false, false};
    // Each entry asks for one thing the generator cannot emit: unsupported operation kinds, an
    // unsupported destination, an addu passed off as a multiply or divide, a call by name, and
    // closing a branch when none is open.
    const std::vector<std::function<void(Vrc::LiveGenerator&)>> unsupported = {
        [&](Vrc::LiveGenerator& g) { g.gen_unary_op(to_u64, operands); },
        [&](Vrc::LiveGenerator& g) { g.gen_binary_op(always, operands); },
        [&](Vrc::LiveGenerator& g) { g.gen_unary_op(reserved, operands); },
        [&](Vrc::LiveGenerator& g) { g.gen_mul_div(Vrc::InstrId::cpu_addu, 1, 2); },
        [&](Vrc::LiveGenerator& g) { g.gen_call_named("static_0_80000000"); },
        [&](Vrc::LiveGenerator& g) { g.gen_branch_close(); },
    };
    for (size_t i = 0; i < unsupported.size(); ++i) {
        // Every entry gets its own generator with a function already begun, so a failure can only
        // come from the one call under test. The failure must also carry over into the finished
        // module.
        Vrc::LiveGenerator generator(1, recording_bindings());
        generator.gen_function_begin("f", 0);
        unsupported[i](generator);
        EXPECT_TRUE(generator.has_failed()) << i;
        EXPECT_FALSE(generator.finish_module().good) << i;
    }
}

}  // namespace
