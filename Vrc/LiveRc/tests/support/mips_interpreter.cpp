/*
 * Executes a guest function one instruction at a time on guest memory and a register context,
 * without generating code. The words are decoded once up front; a loop then executes them by
 * index, and each instruction reports through a small flow value whether control moves elsewhere.
 * The loop, not the instruction, runs delay slots, follows jumps and enters calls. A call runs in
 * a nested machine on the same memory and registers, but with its own hi, lo and FPU condition. An
 * instruction it does not support ends the run with a failure that names it.
 */
#include "mips_interpreter.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <type_traits>
#include <limits>
#include <vector>

#include "Vrc/src/decoder.h"
#include "guestcore/guest_memory.h"

namespace live_test {
namespace {

using Vrc::InstrId;

// Keeps the low 32 bits and sign-extends them, the form in which 32-bit results sit in 64-bit
// registers: 0x80000000 becomes 0xFFFFFFFF80000000.
uint64_t s32(uint64_t x) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(x))); }

// A float-to-integer conversion of an already rounded value: NaN, the
// infinities and every value out of range give the largest integer, the
// console's default result of an invalid conversion.
template <typename I, typename F>
I to_integer(F rounded) {
    // The bounds are built from the minimum because it is a power of two and exact in a float,
    // while the 32-bit maximum 2147483647 would round up to 2147483648. The negated test also
    // catches NaN, for which both comparisons are false.
    const F low = static_cast<F>(std::numeric_limits<I>::min());
    if (!(rounded >= low && rounded < -low)) return std::numeric_limits<I>::max();
    return static_cast<I>(rounded);
}

// State of one function activation. It keeps references to the function and the context and a
// pointer to the symbol context, so these must outlive it.
class Machine {
public:
    Machine(const Vrc::Function& function, uint8_t* rdram, vrt_context& ctx, const Vrc::SymbolContext* context)
        : function_(function), rdram_(rdram), ctx_(ctx), context_(context) {
        // Words are held in big-endian byte order and swapped before decoding. Each instruction
        // also gets its own address, so word 3 of a function at 0x80001000 is decoded at
        // 0x8000100C and its branch target comes out absolute.
        for (size_t i = 0; i < function.words.size(); ++i) {
            code_.emplace_back(__builtin_bswap32(function.words[i]), function.vram + 4 * static_cast<uint32_t>(i));
        }
    }

    // The NaN flag is copied in after the loop has ended, so every way out of run_code, failures
    // included, reports it.
    InterpreterResult run(size_t max_steps) {
        InterpreterResult result = run_code(max_steps);
        result.met_two_nans = met_two_nans_;
        return result;
    }

private:
    InterpreterResult run_code(size_t max_steps) {
        // An index into code_, not a guest address.
        size_t pc = 0;
        // A branch and its delay slot count as one step together.
        for (size_t step = 0; step < max_steps; ++step) {
            if (pc >= code_.size()) return {};  // ran off the end: the function returns
            const Vrc::Instruction& instr = code_[pc];
            Flow flow;
            if (!execute(instr, flow)) return {false, std::string(instr.mnemonic())};
            if (flow.kind == Flow::Next) {
                ++pc;
                continue;
            }
            // The branch condition and target were settled by execute above, so a slot that
            // changes a compared register cannot alter the outcome. A likely branch that is not
            // taken skips its slot, and a branch in the last word has none to run.
            const bool run_delay = flow.kind != Flow::LikelyNotTaken && pc + 1 < code_.size();
            if (run_delay) {
                Flow slot;
                // A slot that itself transfers control is refused, since the loop can follow only
                // one pending transfer.
                if (!execute(code_[pc + 1], slot) || slot.kind != Flow::Next) {
                    return {false, "delay slot " + std::string(code_[pc + 1].mnemonic())};
                }
            }
            switch (flow.kind) {
                // The slot has already run here, so a stack adjustment placed after the return
                // jump takes effect.
                case Flow::Return: return {};
                case Flow::Call: {
                    // Only an exact start address matches; a call into the middle of a function is
                    // refused.
                    const Vrc::Function* callee = function_at(flow.target);
                    if (!callee) return {false, "call to an unknown function"};
                    // Arguments and results pass through the shared registers and memory. The
                    // callee may use the steps left here, but the whole call costs this loop a
                    // single step, so max_steps limits each activation and not the sum over all of
                    // them.
                    Machine nested(*callee, rdram_, ctx_, context_);
                    const InterpreterResult inner = nested.run(max_steps - step);
                    // Merged before the failure check so that a failing callee still passes its
                    // flag up.
                    met_two_nans_ = met_two_nans_ || inner.met_two_nans;
                    if (!inner.ok) return inner;
                    // Resumes after the call and its delay slot: a call at index 2 continues at
                    // index 4.
                    pc += 2;
                    break;
                }
                case Flow::Jump:
                    // The subtraction below is unsigned and would wrap for a lower target. A
                    // target beyond the end needs no check here, because the test at the top of
                    // the loop treats it as a return. For a function at 0x80001000, target
                    // 0x80001010 gives index 4.
                    if (flow.target < function_.vram) return {false, "jump below the function"};
                    pc = (flow.target - function_.vram) / 4;
                    break;
                default: pc += 2; break;  // not taken
            }
        }
        return {false, "step limit"};
    }

    // What an instruction does to control flow. NotTaken is kept apart from Next because its delay
    // slot must still run and then be stepped over. The target has a meaning only for Jump and
    // Call.
    struct Flow {
        enum Kind { Next, NotTaken, LikelyNotTaken, Jump, Return, Call } kind = Next;
        uint32_t target = 0;
    };
    const Vrc::Function* function_at(uint32_t vram) const {
        // Without a symbol context each call fails as unknown, which suits functions that make
        // none.
        if (!context_) return nullptr;
        for (const Vrc::Function& f : context_->functions) {
            if (f.vram == vram) return &f;
        }
        return nullptr;
    }
    // Set once and never cleared during the machine's life.
    bool met_two_nans_ = false;

    // Treats the registers as an array that starts at r0, so the context must lay them out
    // consecutively in number order.
    uint64_t& r(uint32_t n) { return (&ctx_.r0)[n]; }
    // Register 0 reads as zero whatever its slot in the context holds, and set drops writes to it.
    uint64_t get(uint32_t n) { return n == 0 ? 0 : r(n); }
    void set(uint32_t n, uint64_t value) {
        if (n != 0) r(n) = value;
    }
    vrt_fpr& f(uint32_t n) { return (&ctx_.f0)[n]; }
    // The 32-bit view used by word loads, moves and integer conversions. Even registers use their
    // own low word; odd ones go through f_odd, which steps two words per register. Register 3 uses
    // f_odd[4]: the low word of f3 when f_odd starts at f1, or the upper half of f2 when it starts
    // at the upper half of f0.
    uint32_t& raw32(uint32_t n) { return n % 2 == 0 ? f(n).u32l : ctx_.f_odd[(n - 1) * 2]; }
    // Arithmetic operands come from the numbered slot directly, in either FPU register mode, and
    // do not go through f_odd.
    float fs(uint32_t n) { return f(n).fl; }
    double fd(uint32_t n) { return f(n).d; }
    void set_fs(uint32_t n, float value) { f(n).fl = value; }
    void set_fd(uint32_t n, double value) { f(n).d = value; }

    // x86 arithmetic on a and b: with two NaN inputs the first one, quieted,
    // whatever order the host compiler chose for the operation.
    template <typename F, typename Op>
    F arith(F a, F b, Op op) {
        // With at most one NaN operand the result does not depend on operand order, so the host
        // operation is used as it is.
        if (!std::isnan(a) || !std::isnan(b)) return op(a, b);
        met_two_nans_ = true;
        using Bits = std::conditional_t<sizeof(F) == 4, uint32_t, uint64_t>;
        Bits bits;
        std::memcpy(&bits, &a, sizeof bits);
        // Sets the top fraction bit, which marks a NaN as quiet. For a float digits is 24, so this
        // is bit 22 and 0x7F800001 becomes 0x7FC00001; for a double it is bit 51.
        bits |= Bits{1} << (std::numeric_limits<F>::digits - 2);
        std::memcpy(&a, &bits, sizeof bits);
        return a;
    }

    uint32_t address(const Vrc::Instruction& in) {
        // The sum is formed in 64 bits and cut to 32, so a negative offset wraps as intended: base
        // 0xFFFFFFFF80001000 with offset -4 gives 0x80000FFC.
        return static_cast<uint32_t>(get(in.rs()) + static_cast<uint64_t>(static_cast<int64_t>(in.simm16())));
    }
    uint8_t byte(uint32_t a) { return vrt::read_u8(rdram_, a); }

    // Turns a condition into a flow. The likely flag matters only when the branch is not taken, as
    // it then decides whether the delay slot runs.
    Flow branch(bool taken, bool likely, const Vrc::Instruction& in) {
        if (taken) return {Flow::Jump, in.target()};
        return {likely ? Flow::LikelyNotTaken : Flow::NotTaken, 0};
    }

    void div32(bool is_signed, uint64_t a, uint64_t b) {
        if (is_signed) {
            // Only the low halves of the operands count. Widening them to 64 bits keeps the
            // minimum divided by -1 defined: the quotient 2147483648 is stored as
            // 0xFFFFFFFF80000000 and the remainder is 0.
            const int64_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
            // Division by zero has a fixed result and must not reach the host division. The
            // dividend goes to hi, and lo becomes 1 for a negative dividend and all ones
            // otherwise: -7 by 0 gives hi -7 and lo 1.
            if (y == 0) {
                hi_ = static_cast<uint64_t>(x);
                lo_ = x < 0 ? 1 : ~uint64_t{0};
                return;
            }
            lo_ = s32(static_cast<uint64_t>(x / y));
            hi_ = s32(static_cast<uint64_t>(x % y));
        } else {
            const uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
            // Here lo is all ones for any dividend, and hi still holds the dividend sign-extended
            // from bit 31.
            if (y == 0) {
                hi_ = s32(x);
                lo_ = ~uint64_t{0};
                return;
            }
            lo_ = s32(x / y);
            hi_ = s32(x % y);
        }
    }
    void div64(bool is_signed, uint64_t a, uint64_t b) {
        // Same zero-divisor results as in the 32-bit case, for both signed and unsigned forms.
        if (b == 0) {
            hi_ = a;
            lo_ = (is_signed && static_cast<int64_t>(a) < 0) ? 1 : ~uint64_t{0};
            return;
        }
        if (is_signed) {
            const auto x = static_cast<int64_t>(a);
            auto y = static_cast<int64_t>(b);
            // The minimum divided by -1 overflows, which is undefined in C++ and traps on x86.
            // Dividing by 1 instead gives the wrapped quotient, the minimum itself, and remainder
            // 0.
            if (x == std::numeric_limits<int64_t>::min() && y == -1) y = 1;
            lo_ = static_cast<uint64_t>(x / y);
            hi_ = static_cast<uint64_t>(x % y);
        } else {
            lo_ = a / b;
            hi_ = a % b;
        }
    }

    // Returns false for an instruction it does not support. Flow is written only by branches,
    // jumps and calls, so the caller must pass a fresh one whose kind is Next.
    bool execute(const Vrc::Instruction& in, Flow& flow);

    const Vrc::Function& function_;
    uint8_t* rdram_;
    vrt_context& ctx_;
    const Vrc::SymbolContext* context_;
    std::vector<Vrc::Instruction> code_;
    // hi and lo start at zero in each activation, so values a callee leaves in them do not reach
    // its caller.
    uint64_t hi_ = 0;
    uint64_t lo_ = 0;
    // Written by FPU compares and read by the bc1 branches; it holds until the next compare in the
    // same activation.
    bool cond_ = false;
};

bool Machine::execute(const Vrc::Instruction& in, Flow& flow) {
    const uint32_t rs = in.rs(), rt = in.rt(), rd = in.rd(), sa = in.sa();
    const uint32_t fsn = in.fs(), ftn = in.ft(), fdn = in.fd();
    // Both sources are read before anything is written, so a destination may be the same register
    // as a source.
    const uint64_t a = get(rs), b = get(rt);
    // Arithmetic, comparisons and addresses use the sign-extended immediate; andi, ori, xori and
    // lui use the zero-extended one below.
    const auto imm = static_cast<uint64_t>(static_cast<int64_t>(in.simm16()));
    const uint64_t uimm = in.imm16();
    const auto sa_ = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
    switch (in.id()) {
        case InstrId::cpu_nop: return true;
        case InstrId::cpu_add: case InstrId::cpu_addu: set(rd, s32(a + b)); return true;
        // negu is a subtraction from register 0, so a is zero and the shared formula gives -b.
        case InstrId::cpu_sub: case InstrId::cpu_subu: case InstrId::cpu_negu: set(rd, s32(a - b)); return true;
        case InstrId::cpu_dadd: case InstrId::cpu_daddu: set(rd, a + b); return true;
        case InstrId::cpu_dsub: case InstrId::cpu_dsubu: set(rd, a - b); return true;
        case InstrId::cpu_and_: set(rd, a & b); return true;
        case InstrId::cpu_or_: set(rd, a | b); return true;
        case InstrId::cpu_xor_: set(rd, a ^ b); return true;
        case InstrId::cpu_nor: set(rd, ~(a | b)); return true;
        case InstrId::cpu_slt: set(rd, sa_ < sb ? 1 : 0); return true;
        case InstrId::cpu_sltu: set(rd, a < b ? 1 : 0); return true;
        case InstrId::cpu_addi: case InstrId::cpu_addiu: set(rt, s32(a + imm)); return true;
        case InstrId::cpu_daddi: case InstrId::cpu_daddiu: set(rt, a + imm); return true;
        case InstrId::cpu_slti: set(rt, sa_ < static_cast<int64_t>(imm) ? 1 : 0); return true;
        // The immediate is sign-extended first and then compared as unsigned, so -1 stands for the
        // largest 64-bit value.
        case InstrId::cpu_sltiu: set(rt, a < imm ? 1 : 0); return true;
        case InstrId::cpu_andi: set(rt, a & uimm); return true;
        case InstrId::cpu_ori: set(rt, a | uimm); return true;
        case InstrId::cpu_xori: set(rt, a ^ uimm); return true;
        case InstrId::cpu_lui: set(rt, s32(uimm << 16)); return true;
        case InstrId::cpu_sll: set(rd, s32(static_cast<uint32_t>(b) << sa)); return true;
        case InstrId::cpu_srl: set(rd, s32(static_cast<uint32_t>(b) >> sa)); return true;
        // The shift runs on the full 64 bits before the cut to 32, so upper bits can move into the
        // result: 0x100000000 shifted by 4 gives 0x10000000. The logical shifts cut to 32 bits
        // first.
        case InstrId::cpu_sra: set(rd, s32(static_cast<uint64_t>(sb >> sa))); return true;
        case InstrId::cpu_sllv: set(rd, s32(static_cast<uint32_t>(b) << (a & 31))); return true;
        case InstrId::cpu_srlv: set(rd, s32(static_cast<uint32_t>(b) >> (a & 31))); return true;
        case InstrId::cpu_srav: set(rd, s32(static_cast<uint64_t>(sb >> (a & 31)))); return true;
        case InstrId::cpu_dsll: set(rd, b << sa); return true;
        case InstrId::cpu_dsrl: set(rd, b >> sa); return true;
        case InstrId::cpu_dsra: set(rd, static_cast<uint64_t>(sb >> sa)); return true;
        // The shift field holds 0 to 31, so adding 32 covers shifts of 32 to 63.
        case InstrId::cpu_dsll32: set(rd, b << (sa + 32)); return true;
        case InstrId::cpu_dsrl32: set(rd, b >> (sa + 32)); return true;
        case InstrId::cpu_dsra32: set(rd, static_cast<uint64_t>(sb >> (sa + 32))); return true;
        case InstrId::cpu_dsllv: set(rd, b << (a & 63)); return true;
        case InstrId::cpu_dsrlv: set(rd, b >> (a & 63)); return true;
        case InstrId::cpu_dsrav: set(rd, static_cast<uint64_t>(sb >> (a & 63))); return true;
        case InstrId::cpu_mult: {
            const int64_t p = int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b);
            // Each half of the 64-bit product is sign-extended on its own: -1 times 2 leaves -2 in
            // lo and -1 in hi.
            lo_ = s32(static_cast<uint64_t>(p));
            hi_ = s32(static_cast<uint64_t>(p) >> 32);
            return true;
        }
        case InstrId::cpu_multu: {
            const uint64_t p = uint64_t{static_cast<uint32_t>(a)} * static_cast<uint32_t>(b);
            // The halves are sign-extended even though the multiplication is unsigned: 0xFFFFFFFF
            // squared is 0xFFFFFFFE00000001, giving lo 1 and hi 0xFFFFFFFFFFFFFFFE.
            lo_ = s32(p);
            hi_ = s32(p >> 32);
            return true;
        }
        case InstrId::cpu_dmult: {
            // The product needs 128 bits, and widening one operand first makes the multiplication
            // happen at that width.
            const __int128 p = static_cast<__int128>(sa_) * sb;
            lo_ = static_cast<uint64_t>(p);
            hi_ = static_cast<uint64_t>(p >> 64);
            return true;
        }
        case InstrId::cpu_dmultu: {
            const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
            lo_ = static_cast<uint64_t>(p);
            hi_ = static_cast<uint64_t>(p >> 64);
            return true;
        }
        case InstrId::cpu_div: div32(true, a, b); return true;
        case InstrId::cpu_divu: div32(false, a, b); return true;
        case InstrId::cpu_ddiv: div64(true, a, b); return true;
        case InstrId::cpu_ddivu: div64(false, a, b); return true;
        case InstrId::cpu_mfhi: set(rd, hi_); return true;
        case InstrId::cpu_mflo: set(rd, lo_); return true;
        case InstrId::cpu_mthi: hi_ = a; return true;
        case InstrId::cpu_mtlo: lo_ = a; return true;

        case InstrId::cpu_lb: set(rt, static_cast<uint64_t>(int64_t{static_cast<int8_t>(byte(address(in)))})); return true;
        case InstrId::cpu_lbu: set(rt, byte(address(in))); return true;
        case InstrId::cpu_lh: set(rt, static_cast<uint64_t>(int64_t{static_cast<int16_t>(vrt::read_u16(rdram_, address(in)))})); return true;
        case InstrId::cpu_lhu: set(rt, vrt::read_u16(rdram_, address(in))); return true;
        case InstrId::cpu_lw: set(rt, s32(vrt::read_u32(rdram_, address(in)))); return true;
        case InstrId::cpu_lwu: set(rt, vrt::read_u32(rdram_, address(in))); return true;
        case InstrId::cpu_ld: set(rt, vrt::read_u64(rdram_, address(in))); return true;
        case InstrId::cpu_sb: vrt::write_u8(rdram_, address(in), static_cast<uint8_t>(b)); return true;
        case InstrId::cpu_sh: vrt::write_u16(rdram_, address(in), static_cast<uint16_t>(b)); return true;
        case InstrId::cpu_sw: vrt::write_u32(rdram_, address(in), static_cast<uint32_t>(b)); return true;
        case InstrId::cpu_sd: vrt::write_u64(rdram_, address(in), b); return true;
        case InstrId::cpu_lwc1: raw32(ftn) = vrt::read_u32(rdram_, address(in)); return true;
        case InstrId::cpu_swc1: vrt::write_u32(rdram_, address(in), raw32(ftn)); return true;
        case InstrId::cpu_ldc1: f(ftn).u64 = vrt::read_u64(rdram_, address(in)); return true;
        case InstrId::cpu_sdc1: vrt::write_u64(rdram_, address(in), f(ftn).u64); return true;
        // Unaligned accesses, byte by byte in big-endian order.
        case InstrId::cpu_lwl: case InstrId::cpu_lwr: {
            // lwl reads from the address up to the end of its word and fills the register from the
            // top; lwr reads down to the start of the word and fills from the bottom. With k = 1,
            // lwl loads three bytes at shifts 24, 16 and 8 and keeps the lowest byte, while lwr
            // loads two at shifts 0 and 8.
            const uint32_t addr = address(in), k = addr & 3;
            auto value = static_cast<uint32_t>(b);
            const bool left = in.id() == InstrId::cpu_lwl;
            const uint32_t n = left ? 4 - k : k + 1;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t shift = left ? 24 - 8 * i : 8 * i;
                const uint8_t v = byte(left ? addr + i : addr - i);
                value = (value & ~(0xFFu << shift)) | (uint32_t{v} << shift);
            }
            // lwr keeps the upper half unless it loaded the whole word.
            if (left || k == 3) set(rt, s32(value));
            else set(rt, (b & 0xFFFFFFFF00000000ull) | value);
            return true;
        }
        case InstrId::cpu_ldl: case InstrId::cpu_ldr: {
            // The same scheme over eight bytes: with k = 6, ldl loads two bytes at shifts 56 and
            // 48 and keeps the other six.
            const uint32_t addr = address(in), k = addr & 7;
            uint64_t value = b;
            const bool left = in.id() == InstrId::cpu_ldl;
            const uint32_t n = left ? 8 - k : k + 1;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t shift = left ? 56 - 8 * i : 8 * i;
                const uint8_t v = byte(left ? addr + i : addr - i);
                value = (value & ~(0xFFull << shift)) | (uint64_t{v} << shift);
            }
            set(rt, value);
            return true;
        }
        case InstrId::cpu_swl: case InstrId::cpu_swr: case InstrId::cpu_sdl: case InstrId::cpu_sdr: {
            const uint32_t addr = address(in);
            const bool wide = in.id() == InstrId::cpu_sdl || in.id() == InstrId::cpu_sdr;
            const bool left = in.id() == InstrId::cpu_swl || in.id() == InstrId::cpu_sdl;
            const uint32_t size = wide ? 8 : 4, k = addr & (size - 1);
            const uint64_t value = wide ? b : (b & 0xFFFFFFFF);
            // The store counterpart of the loads above. With k = 1, swl writes the top three bytes
            // upward from the address, and swr writes the low two bytes downward from it. Bytes of
            // the word outside that span stay untouched.
            const uint32_t n = left ? size - k : k + 1;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t shift = left ? 8 * (size - 1 - i) : 8 * i;
                vrt::write_u8(rdram_, left ? addr + i : addr - i, static_cast<uint8_t>(value >> shift));
            }
            return true;
        }

        // Comparisons use all 64 bits, so a 32-bit value that is not properly sign-extended
        // compares as a different number.
        case InstrId::cpu_beq: flow = branch(a == b, false, in); return true;
        case InstrId::cpu_bne: flow = branch(a != b, false, in); return true;
        case InstrId::cpu_blez: flow = branch(sa_ <= 0, false, in); return true;
        case InstrId::cpu_bgtz: flow = branch(sa_ > 0, false, in); return true;
        case InstrId::cpu_bltz: flow = branch(sa_ < 0, false, in); return true;
        case InstrId::cpu_bgez: flow = branch(sa_ >= 0, false, in); return true;
        case InstrId::cpu_beql: flow = branch(a == b, true, in); return true;
        case InstrId::cpu_bnel: flow = branch(a != b, true, in); return true;
        case InstrId::cpu_blezl: flow = branch(sa_ <= 0, true, in); return true;
        case InstrId::cpu_bgtzl: flow = branch(sa_ > 0, true, in); return true;
        case InstrId::cpu_bltzl: flow = branch(sa_ < 0, true, in); return true;
        case InstrId::cpu_bgezl: flow = branch(sa_ >= 0, true, in); return true;
        case InstrId::cpu_bc1t: flow = branch(cond_, false, in); return true;
        case InstrId::cpu_bc1f: flow = branch(!cond_, false, in); return true;
        case InstrId::cpu_bc1tl: flow = branch(cond_, true, in); return true;
        case InstrId::cpu_bc1fl: flow = branch(!cond_, true, in); return true;
        case InstrId::cpu_b: case InstrId::cpu_j: flow = {Flow::Jump, in.target()}; return true;
        // r31 is not written. The return point lives in the calling loop, so code that saves or
        // reads r31 sees the value it already had.
        case InstrId::cpu_jal: flow = {Flow::Call, in.target()}; return true;
        case InstrId::cpu_jr:
            // Only a jump through r31 counts as a return; any other register jump, such as one
            // through a jump table, is reported as unsupported.
            if (rs != 31) return false;
            flow = {Flow::Return, 0};
            return true;

        case InstrId::cpu_mtc1: raw32(fsn) = static_cast<uint32_t>(b); return true;
        // The word is sign-extended into the 64-bit register, as in lw.
        case InstrId::cpu_mfc1: set(rt, s32(raw32(fsn))); return true;
        case InstrId::cpu_dmtc1: f(fsn).u64 = b; return true;
        case InstrId::cpu_dmfc1: set(rt, f(fsn).u64); return true;
        // Single-precision results write the low 32 bits of the slot only.
        case InstrId::cpu_add_s: set_fs(fdn, arith(fs(fsn), fs(ftn), std::plus<>())); return true;
        case InstrId::cpu_sub_s: set_fs(fdn, arith(fs(fsn), fs(ftn), std::minus<>())); return true;
        case InstrId::cpu_mul_s: set_fs(fdn, arith(fs(fsn), fs(ftn), std::multiplies<>())); return true;
        case InstrId::cpu_div_s: set_fs(fdn, arith(fs(fsn), fs(ftn), std::divides<>())); return true;
        case InstrId::cpu_add_d: set_fd(fdn, arith(fd(fsn), fd(ftn), std::plus<>())); return true;
        case InstrId::cpu_sub_d: set_fd(fdn, arith(fd(fsn), fd(ftn), std::minus<>())); return true;
        case InstrId::cpu_mul_d: set_fd(fdn, arith(fd(fsn), fd(ftn), std::multiplies<>())); return true;
        case InstrId::cpu_div_d: set_fd(fdn, arith(fd(fsn), fd(ftn), std::divides<>())); return true;
        case InstrId::cpu_sqrt_s: set_fs(fdn, std::sqrt(fs(fsn))); return true;
        case InstrId::cpu_sqrt_d: set_fd(fdn, std::sqrt(fd(fsn))); return true;
        // Works on the bits, so a NaN keeps its payload and only its sign changes, and the upper
        // half of the slot stays as it was.
        case InstrId::cpu_abs_s: f(fdn).u32l = f(fsn).u32l & 0x7FFFFFFF; return true;
        case InstrId::cpu_abs_d: f(fdn).u64 = f(fsn).u64 & 0x7FFFFFFFFFFFFFFFull; return true;
        case InstrId::cpu_neg_s: f(fdn).u32l = f(fsn).u32l ^ 0x80000000u; return true;
        case InstrId::cpu_neg_d: f(fdn).u64 = f(fsn).u64 ^ 0x8000000000000000ull; return true;
        case InstrId::cpu_mov_s: case InstrId::cpu_mov_d: f(fdn).u64 = f(fsn).u64; return true;  // whole slot
        // The integer source is read through raw32, the same view mtc1 and lwc1 write, so an odd
        // source register is found in either FPU mode.
        case InstrId::cpu_cvt_s_w: set_fs(fdn, static_cast<float>(static_cast<int32_t>(raw32(fsn)))); return true;
        case InstrId::cpu_cvt_d_w: set_fd(fdn, static_cast<double>(static_cast<int32_t>(raw32(fsn)))); return true;
        case InstrId::cpu_cvt_s_l: set_fs(fdn, static_cast<float>(static_cast<int64_t>(f(fsn).u64))); return true;
        case InstrId::cpu_cvt_d_l: set_fd(fdn, static_cast<double>(static_cast<int64_t>(f(fsn).u64))); return true;
        case InstrId::cpu_cvt_d_s: set_fd(fdn, static_cast<double>(fs(fsn))); return true;
        case InstrId::cpu_cvt_s_d: set_fs(fdn, static_cast<float>(fd(fsn))); return true;
        // rint follows the host's current rounding mode, which this code does not set. In the
        // default mode halves go to the even neighbour, so 2.5 gives 2.
        case InstrId::cpu_cvt_w_s: raw32(fdn) = static_cast<uint32_t>(to_integer<int32_t>(std::rint(fs(fsn)))); return true;
        case InstrId::cpu_cvt_w_d: raw32(fdn) = static_cast<uint32_t>(to_integer<int32_t>(std::rint(fd(fsn)))); return true;
        case InstrId::cpu_cvt_l_s: f(fdn).u64 = static_cast<uint64_t>(to_integer<int64_t>(std::rint(fs(fsn)))); return true;
        case InstrId::cpu_cvt_l_d: f(fdn).u64 = static_cast<uint64_t>(to_integer<int64_t>(std::rint(fd(fsn)))); return true;
        case InstrId::cpu_trunc_w_s: raw32(fdn) = static_cast<uint32_t>(to_integer<int32_t>(std::trunc(fs(fsn)))); return true;
        case InstrId::cpu_trunc_w_d: raw32(fdn) = static_cast<uint32_t>(to_integer<int32_t>(std::trunc(fd(fsn)))); return true;
        // std::round ignores the rounding mode and takes halves away from zero, so 2.5 gives 3 and
        // -2.5 gives -3.
        case InstrId::cpu_round_w_s: raw32(fdn) = static_cast<uint32_t>(to_integer<int32_t>(std::round(fs(fsn)))); return true;
        case InstrId::cpu_round_w_d: raw32(fdn) = static_cast<uint32_t>(to_integer<int32_t>(std::round(fd(fsn)))); return true;
        case InstrId::cpu_ceil_w_s: raw32(fdn) = static_cast<uint32_t>(to_integer<int32_t>(std::ceil(fs(fsn)))); return true;
        case InstrId::cpu_ceil_w_d: raw32(fdn) = static_cast<uint32_t>(to_integer<int32_t>(std::ceil(fd(fsn)))); return true;
        case InstrId::cpu_floor_w_s: raw32(fdn) = static_cast<uint32_t>(to_integer<int32_t>(std::floor(fs(fsn)))); return true;
        case InstrId::cpu_floor_w_d: raw32(fdn) = static_cast<uint32_t>(to_integer<int32_t>(std::floor(fd(fsn)))); return true;
        // Ordered and unordered forms compare alike; unordered operands give false.
        case InstrId::cpu_c_f_s: case InstrId::cpu_c_un_s: case InstrId::cpu_c_sf_s: case InstrId::cpu_c_ngle_s:
        case InstrId::cpu_c_f_d: case InstrId::cpu_c_un_d: case InstrId::cpu_c_sf_d: case InstrId::cpu_c_ngle_d:
            cond_ = false;
            return true;
        case InstrId::cpu_c_eq_s: case InstrId::cpu_c_ueq_s: case InstrId::cpu_c_seq_s: case InstrId::cpu_c_ngl_s:
            cond_ = fs(fsn) == fs(ftn);
            return true;
        case InstrId::cpu_c_olt_s: case InstrId::cpu_c_ult_s: case InstrId::cpu_c_lt_s: case InstrId::cpu_c_nge_s:
            cond_ = fs(fsn) < fs(ftn);
            return true;
        case InstrId::cpu_c_ole_s: case InstrId::cpu_c_ule_s: case InstrId::cpu_c_le_s: case InstrId::cpu_c_ngt_s:
            cond_ = fs(fsn) <= fs(ftn);
            return true;
        case InstrId::cpu_c_eq_d: case InstrId::cpu_c_ueq_d: case InstrId::cpu_c_seq_d: case InstrId::cpu_c_ngl_d:
            cond_ = fd(fsn) == fd(ftn);
            return true;
        case InstrId::cpu_c_olt_d: case InstrId::cpu_c_ult_d: case InstrId::cpu_c_lt_d: case InstrId::cpu_c_nge_d:
            cond_ = fd(fsn) < fd(ftn);
            return true;
        case InstrId::cpu_c_ole_d: case InstrId::cpu_c_ule_d: case InstrId::cpu_c_le_d: case InstrId::cpu_c_ngt_d:
            cond_ = fd(fsn) <= fd(ftn);
            return true;
        // The caller turns this into a failed result carrying the instruction's mnemonic.
        default: return false;
    }
}

}  // namespace

// Changes go straight to the caller's memory and context, and those made before a failure remain.
// Pass a symbol context when the function makes calls.
InterpreterResult interpret_function(const Vrc::Function& function, uint8_t* rdram, vrt_context& ctx,
                                     size_t max_steps, const Vrc::SymbolContext* context) {
    Machine machine(function, rdram, ctx, context);
    return machine.run(max_steps);
}

}  // namespace live_test
