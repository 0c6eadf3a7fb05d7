// A thin x86-64 emission layer for the live generator: register moves,
// integer and float arithmetic, compares, labels and jumps, calls through
// patchable targets, table jumps, and the executable block the code ends up
// in. Code is built position independent in a growable buffer and copied
// into pages of the shared code arena, which are writable only while they
// are being filled or patched (never writable and executable at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vrc {

// General-purpose registers, numbered as the instruction encoding numbers them.
enum class Gp : uint8_t { rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15 };
// Float registers xmm0 to xmm15.
enum class Xmm : uint8_t { x0, x1, x2, x3, x4, x5, x6, x7 };

enum class Width : uint8_t { W8, W16, W32, W64 };

// [base + index + disp]; index is optional.
struct Mem {
    Gp base;
    int32_t disp = 0;
    bool has_index = false;
    Gp index = Gp::rax;
};

// An operand of a move or an arithmetic source: immediate, register or memory.
struct Operand {
    enum class Kind : uint8_t { Imm, Reg, Mem } kind = Kind::Imm;
    int64_t imm = 0;
    Gp reg = Gp::rax;
    Mem mem{Gp::rax};

    static Operand immediate(int64_t value) { return Operand{Kind::Imm, value, Gp::rax, Mem{Gp::rax}}; }
    static Operand reg_of(Gp r) { return Operand{Kind::Reg, 0, r, Mem{Gp::rax}}; }
    static Operand mem_of(Mem m) { return Operand{Kind::Mem, 0, Gp::rax, m}; }
    bool is_imm() const { return kind == Kind::Imm; }
    bool is_reg() const { return kind == Kind::Reg; }
    bool is_mem() const { return kind == Kind::Mem; }
};

enum class Alu : uint8_t { Add, Sub, And, Or, Xor, Cmp };
enum class ShiftOp : uint8_t { Shl, Shr, Sar, Rol };
// Conditions after a compare; Below..Above are the unsigned forms.
enum class Cond : uint8_t { Eq, Ne, Lt, Ge, Le, Gt, Below, AboveEq, BelowEq, Above };
enum class FloatOp : uint8_t { Add, Sub, Mul, Div };
enum class FloatCompare : uint8_t { Equal, Less, LessEq };

using LabelId = uint32_t;
using JumpId = uint32_t;

// An executable block: whole pages of the code arena, read+execute after commit.
class ExecutableBlock {
public:
    ExecutableBlock() = default;
    ExecutableBlock(uint8_t* base, size_t size) : base_(base), size_(size) {}
    uint8_t* base() const { return base_; }
    size_t size() const { return size_; }

    // Rewrites 8 bytes inside a committed block (made writable for the write
    // and read+execute again afterwards). False when the host refuses.
    static bool patch_u64(void* block, size_t block_size, void* at, uint64_t value);
    static void release(void* block, size_t block_size);

private:
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
};

class X64Emitter {
public:
    X64Emitter();
    ~X64Emitter();
    X64Emitter(const X64Emitter&) = delete;
    X64Emitter& operator=(const X64Emitter&) = delete;

    size_t offset() const;

    // Labels and jumps. A jump made without a target gets one through
    // set_target before finalize; every jump must have a bound target then.
    LabelId new_label();
    void bind(LabelId label);
    LabelId bind_new_label();
    bool is_bound(LabelId label) const;
    size_t label_offset(LabelId label) const;
    JumpId jump();
    JumpId jump_if(Cond cond);
    JumpId call_direct();
    void set_target(JumpId jump, LabelId label);
    // Compares a and b (64-bit unless said) and jumps when cond holds.
    JumpId compare_and_jump(Cond cond, Gp a, const Operand& b, Width width = Width::W64);

    // Frames: a generated function pushes the callee-saved registers it may
    // use, and any of its blocks can leave with frame_return.
    // With save_r15, r15 is saved too (and one more slot keeps calls out
    // aligned); frame_return must be given the same.
    void frame_enter(bool save_r15 = false);
    void frame_return(bool save_r15 = false);

    // Moves. load zero- or sign-extends narrow memory into a full register.
    void load(Gp dst, const Operand& src, Width width = Width::W64, bool sign_extend = false);
    void load_u64(Gp dst, uint64_t value);
    void store(const Mem& dst, Gp src, Width width = Width::W64);
    void lea(Gp dst, const Mem& src);
    // 32-bit lea: the low 32 bits of the address, zero-extended into dst.
    void lea32(Gp dst, const Mem& src);
    void sign_extend_32(Gp dst, Gp src);
    void sign_extend_16(Gp dst, Gp src);

    // Two-address arithmetic: dst = dst op src.
    void alu(Alu op, Gp dst, const Operand& src, Width width = Width::W64);
    void shift(ShiftOp op, Gp dst, uint8_t count, Width width = Width::W64);
    void shift_cl(ShiftOp op, Gp dst, Width width = Width::W64);
    void not_(Gp dst, Width width = Width::W64);
    void neg(Gp dst, Width width = Width::W64);
    void set_cond(Cond cond, Gp dst);  // dst = cond ? 1 : 0 (after a compare)
    void cmov(Cond cond, Gp dst, Gp src);
    // rdx:rax = rax * src (signed or unsigned, 64-bit).
    void multiply_wide(bool is_signed, Gp src);
    // dst = the low 64 bits of dst * src.
    void multiply(Gp dst, Gp src);
    // rax = rdx:rax / src, rdx = remainder; rdx is set up from rax here.
    void divide(bool is_signed, Gp src, Width width);

    // Scalar floats (single when is_double is false).
    void fload(Xmm dst, const Mem& src, bool is_double);
    void fstore(const Mem& dst, Xmm src, bool is_double);
    void fop(FloatOp op, Xmm dst, const Mem& src, bool is_double);
    void fop(FloatOp op, Xmm dst, Xmm src, bool is_double);
    void fmove(Xmm dst, Xmm src);          // the whole register
    void fmerge_single(Xmm dst, Xmm src);  // the low 32 bits, the rest of dst kept
    void fsqrt(Xmm dst, Xmm src, bool is_double);
    void fconvert(Xmm dst, Xmm src, bool to_double);       // single <-> double
    void int_to_float(Xmm dst, Gp src, Width int_width, bool is_double);
    void float_to_int_trunc(Gp dst, Xmm src, Width int_width, bool is_double);
    // dst = compare(a, b) with a in a register and b in memory or a register;
    // false for unordered operands. Uses xmm0 (unless a is xmm0 already).
    void fcompare(FloatCompare compare, Gp dst, Xmm a, const Mem& b, bool is_double);
    void fcompare(FloatCompare compare, Gp dst, Xmm a, Xmm b, bool is_double);
    void move_to_xmm(Xmm dst, Gp src, bool is_double);

    // Calls. call_absolute calls a fixed native address; patchable_call
    // returns the offset of the 8-byte target that binding rewrites later.
    void call_absolute(const void* function);
    void call_register(Gp target);
    size_t patchable_call(uint64_t placeholder);
    void jump_absolute(const void* function);  // tail jump
    // Jumps to table[index_bytes], where index_bytes is already a byte offset.
    void jump_through_table(Gp index_bytes, void** table, Gp scratch);
    void trap();  // ud2

    // Resolves every jump, copies the code into pages of the code arena and returns them,
    // still writable: write_u64 into it, then commit. Empty on failure.
    ExecutableBlock place();
    static void write_u64(const ExecutableBlock& block, size_t offset, uint64_t value);
    static bool commit(const ExecutableBlock& block);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Vrc
