#include "Vrc/LiveRc/x64_emitter.h"

#include <cstring>
#include <limits>

#include <xbyak/xbyak.h>

#include "Vrc/LiveRc/code_arena.h"

namespace Vrc {
namespace {

constexpr size_t unbound = std::numeric_limits<size_t>::max();

// Plain heap memory for the growing buffer: the code never runs there, so it
// is never made executable.
struct HeapAllocator : Xbyak::Allocator {
    uint8_t* alloc(size_t size) override { return static_cast<uint8_t*>(std::malloc(size)); }
    void free(uint8_t* p) override { std::free(p); }
    bool useProtect() const override { return false; }
};
HeapAllocator heap_allocator;  // stateless, shared by every emitter

uint8_t condition_code(Cond cond) {
    switch (cond) {
        case Cond::Eq: return 0x4;
        case Cond::Ne: return 0x5;
        case Cond::Lt: return 0xC;
        case Cond::Ge: return 0xD;
        case Cond::Le: return 0xE;
        case Cond::Gt: return 0xF;
        case Cond::Below: return 0x2;
        case Cond::AboveEq: return 0x3;
        case Cond::BelowEq: return 0x6;
        case Cond::Above: return 0x7;
    }
    return 0x4;
}

}  // namespace

// Direct encoding of the forms that make up most generated code (moves
// between registers, the context and guest memory, 32- and 64-bit
// arithmetic, shifts, compares and jumps): the general assembler costs
// several times more per instruction, and the live generator's speed is
// mostly its emission. Each instruction is written straight into the buffer
// through a local cursor; the operands are read into locals first, so the
// byte stores cannot make the compiler read them again.
namespace {
namespace enc {

using Cursor = uint8_t*;

[[gnu::always_inline]] inline Cursor byte(Cursor p, int value) {
    *p = static_cast<uint8_t>(value);
    return p + 1;
}
[[gnu::always_inline]] inline Cursor u32(Cursor p, uint32_t value) {
    std::memcpy(p, &value, 4);
    return p + 4;
}
[[gnu::always_inline]] inline Cursor u64(Cursor p, uint64_t value) {
    std::memcpy(p, &value, 8);
    return p + 8;
}
// REX prefix with W, R (reg), X (index) and B (base); force for byte access
// to spl, bpl, sil or dil.
[[gnu::always_inline]] inline Cursor rex(Cursor p, bool w, int reg, int index, int base, bool force = false) {
    const int value = 0x40 | (w ? 8 : 0) | ((reg >> 3) & 1) << 2 | ((index >> 3) & 1) << 1 | ((base >> 3) & 1);
    if (value != 0x40 || force) *p++ = static_cast<uint8_t>(value);
    return p;
}
[[gnu::always_inline]] inline Cursor modrm_reg(Cursor p, int reg, int rm) {
    return byte(p, 0xC0 | (reg & 7) << 3 | (rm & 7));
}

// A memory operand taken apart.
struct Address {
    int base;
    int index;  // 4 (no index) when has_index is false
    int32_t disp;
    bool has_index;
};
[[gnu::always_inline]] inline Address address(const Mem& m) {
    return Address{static_cast<int>(m.base), m.has_index ? static_cast<int>(m.index) : 4, m.disp, m.has_index};
}
[[gnu::always_inline]] inline Cursor modrm_mem(Cursor p, int reg, const Address& m) {
    const int mod = (m.disp == 0 && (m.base & 7) != 5) ? 0 : (m.disp >= -128 && m.disp <= 127) ? 1 : 2;
    if (m.has_index || (m.base & 7) == 4) {
        p = byte(p, mod << 6 | (reg & 7) << 3 | 4);
        p = byte(p, (m.index & 7) << 3 | (m.base & 7));
    } else {
        p = byte(p, mod << 6 | (reg & 7) << 3 | (m.base & 7));
    }
    if (mod == 1) p = byte(p, m.disp & 0xFF);
    else if (mod == 2) p = u32(p, static_cast<uint32_t>(m.disp));
    return p;
}
// op reg, [m] with the opcode (0x0F-prefixed when two_byte).
[[gnu::always_inline]] inline Cursor op_mem(Cursor p, bool w, int opcode, int reg, const Address& m,
                                            bool two_byte = false, bool force_rex = false) {
    p = rex(p, w, reg, m.has_index ? m.index : 0, m.base, force_rex);
    if (two_byte) p = byte(p, 0x0F);
    p = byte(p, opcode);
    return modrm_mem(p, reg, m);
}
// op reg, rm between registers.
[[gnu::always_inline]] inline Cursor op_reg(Cursor p, bool w, int opcode, int reg, int rm, bool two_byte = false) {
    p = rex(p, w, reg, 0, rm);
    if (two_byte) p = byte(p, 0x0F);
    p = byte(p, opcode);
    return modrm_reg(p, reg, rm);
}
// mov r64, imm in its shortest form: zero-extended imm32, sign-extended
// imm32 or the full imm64.
[[gnu::always_inline]] inline Cursor mov_imm(Cursor p, int reg, uint64_t imm) {
    if ((imm >> 32) == 0) {
        p = rex(p, false, 0, 0, reg);
        p = byte(p, 0xB8 | (reg & 7));
        return u32(p, static_cast<uint32_t>(imm));
    }
    const auto value = static_cast<int64_t>(imm);
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
        p = rex(p, true, 0, 0, reg);
        p = byte(p, 0xC7);
        p = modrm_reg(p, 0, reg);
        return u32(p, static_cast<uint32_t>(imm));
    }
    p = rex(p, true, 0, 0, reg);
    p = byte(p, 0xB8 | (reg & 7));
    return u64(p, imm);
}

}  // namespace enc
}  // namespace

struct X64Emitter::Impl : Xbyak::CodeGenerator {
    std::vector<size_t> labels;                        // offset of each label, or unbound
    std::vector<std::pair<size_t, LabelId>> fixups;    // rel32 position, target label

    // Large enough for a typical module at once: growing copies the buffer
    // byte by byte.
    static constexpr size_t initial_size = 64 * 1024;
    // Room reserved before each directly written instruction: more than the
    // longest one (a prefix, REX, two opcode bytes, ModRM, SIB, disp32, imm32
    // or a mov with imm64).
    static constexpr size_t max_instruction = 32;
    Impl() : Xbyak::CodeGenerator(initial_size, Xbyak::AutoGrow, &heap_allocator) {
        labels.reserve(256);
        fixups.reserve(256);
    }

    // The write position, with room for one instruction.
    [[gnu::always_inline]] enc::Cursor begin() {
        if (size_ + max_instruction > maxSize_) [[unlikely]] grow();
        return top_ + size_;
    }
    // Kept out of line so that the encoders stay small.
    [[gnu::noinline, gnu::cold]] void grow() {
        while (size_ + max_instruction > maxSize_) growMemory();
    }
    [[gnu::always_inline]] void end(enc::Cursor p) { size_ = static_cast<size_t>(p - top_); }

    static Xbyak::Reg64 r64(Gp r) { return Xbyak::Reg64(static_cast<int>(r)); }
    static Xbyak::Xmm xmm(Xmm x) { return Xbyak::Xmm(static_cast<int>(x)); }
    static Xbyak::Reg sized(Gp r, Width w) {
        const Xbyak::Reg64 full = r64(r);
        switch (w) {
            case Width::W8: return full.cvt8();
            case Width::W16: return full.cvt16();
            case Width::W32: return full.cvt32();
            case Width::W64: return full;
        }
        return full;
    }
    Xbyak::RegExp exp(const Mem& m) {
        Xbyak::RegExp e = Xbyak::RegExp(r64(m.base)) + m.disp;
        if (m.has_index) e = e + r64(m.index);
        return e;
    }
    Xbyak::Address addr(const Mem& m, Width w) {
        switch (w) {
            case Width::W8: return byte[exp(m)];
            case Width::W16: return word[exp(m)];
            case Width::W32: return dword[exp(m)];
            case Width::W64: return qword[exp(m)];
        }
        return qword[exp(m)];
    }
    static int num(Gp r) { return static_cast<int>(r); }

    // Ends an instruction whose last four bytes are a rel32 that place()
    // resolves, and records them.
    JumpId rel32_fixup(enc::Cursor p) {
        p = enc::u32(p, 0);
        end(p);
        fixups.emplace_back(size_ - 4, std::numeric_limits<LabelId>::max());
        return static_cast<JumpId>(fixups.size() - 1);
    }
};

X64Emitter::X64Emitter() : impl_(std::make_unique<Impl>()) {}
X64Emitter::~X64Emitter() = default;

size_t X64Emitter::offset() const { return impl_->getSize(); }

LabelId X64Emitter::new_label() {
    impl_->labels.push_back(unbound);
    return static_cast<LabelId>(impl_->labels.size() - 1);
}
void X64Emitter::bind(LabelId label) { impl_->labels[label] = impl_->getSize(); }
LabelId X64Emitter::bind_new_label() {
    const LabelId label = new_label();
    bind(label);
    return label;
}
bool X64Emitter::is_bound(LabelId label) const { return impl_->labels[label] != unbound; }
size_t X64Emitter::label_offset(LabelId label) const { return impl_->labels[label]; }

JumpId X64Emitter::jump() {
    return impl_->rel32_fixup(enc::byte(impl_->begin(), 0xE9));
}
JumpId X64Emitter::jump_if(Cond cond) {
    enc::Cursor p = impl_->begin();
    p = enc::byte(p, 0x0F);
    p = enc::byte(p, 0x80 | condition_code(cond));
    return impl_->rel32_fixup(p);
}
JumpId X64Emitter::call_direct() {
    return impl_->rel32_fixup(enc::byte(impl_->begin(), 0xE8));
}
void X64Emitter::set_target(JumpId jump, LabelId label) { impl_->fixups[jump].second = label; }

JumpId X64Emitter::compare_and_jump(Cond cond, Gp a, const Operand& b, Width width) {
    alu(Alu::Cmp, a, b, width);
    return jump_if(cond);
}

void X64Emitter::frame_enter(bool save_r15) {
    // push rbx, rbp, r12, r13, r14; then r15 and rax (the alignment slot)
    static constexpr uint8_t pushes[] = {0x53, 0x55, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57, 0x50};
    const size_t count = save_r15 ? sizeof pushes : sizeof pushes - 3;
    enc::Cursor p = impl_->begin();
    std::memcpy(p, pushes, count);
    impl_->end(p + count);
}
void X64Emitter::frame_return(bool save_r15) {
    // pop rcx (the alignment slot) and r15; then r14, r13, r12, rbp, rbx; ret
    static constexpr uint8_t pops[] = {0x59, 0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x41, 0x5C, 0x5D, 0x5B, 0xC3};
    const size_t skip = save_r15 ? 0 : 3;
    enc::Cursor p = impl_->begin();
    std::memcpy(p, pops + skip, sizeof pops - skip);
    impl_->end(p + sizeof pops - skip);
}

void X64Emitter::load(Gp dst, const Operand& src, Width width, bool sign_extend) {
    Impl& a = *impl_;
    const int d = Impl::num(dst);
    enc::Cursor p = a.begin();
    switch (src.kind) {
        case Operand::Kind::Imm:
            if (src.imm == 0) {
                p = enc::op_reg(p, false, 0x31, d, d);  // xor r32, r32
            } else {
                p = enc::mov_imm(p, d, static_cast<uint64_t>(src.imm));
            }
            break;
        case Operand::Kind::Reg: {
            const int r = Impl::num(src.reg);
            if (width == Width::W32) {
                p = enc::op_reg(p, sign_extend, sign_extend ? 0x63 : 0x8B, d, r);  // movsxd or mov r32
            } else if (src.reg != dst) {
                p = enc::op_reg(p, true, 0x8B, d, r);
            }
            break;
        }
        case Operand::Kind::Mem: {
            const enc::Address m = enc::address(src.mem);
            switch (width) {
                case Width::W8: p = enc::op_mem(p, sign_extend, sign_extend ? 0xBE : 0xB6, d, m, true); break;
                case Width::W16: p = enc::op_mem(p, sign_extend, sign_extend ? 0xBF : 0xB7, d, m, true); break;
                case Width::W32: p = enc::op_mem(p, sign_extend, sign_extend ? 0x63 : 0x8B, d, m); break;
                case Width::W64: p = enc::op_mem(p, true, 0x8B, d, m); break;
            }
            break;
        }
    }
    a.end(p);
}
void X64Emitter::load_u64(Gp dst, uint64_t value) {
    impl_->end(enc::mov_imm(impl_->begin(), Impl::num(dst), value));
}
void X64Emitter::store(const Mem& dst, Gp src, Width width) {
    Impl& a = *impl_;
    const int r = Impl::num(src);
    const enc::Address m = enc::address(dst);
    enc::Cursor p = a.begin();
    switch (width) {
        case Width::W8: p = enc::op_mem(p, false, 0x88, r, m, false, r >= 4); break;
        case Width::W16: p = enc::op_mem(enc::byte(p, 0x66), false, 0x89, r, m); break;
        case Width::W32: p = enc::op_mem(p, false, 0x89, r, m); break;
        case Width::W64: p = enc::op_mem(p, true, 0x89, r, m); break;
    }
    a.end(p);
}
void X64Emitter::lea(Gp dst, const Mem& src) {
    const enc::Address m = enc::address(src);
    impl_->end(enc::op_mem(impl_->begin(), true, 0x8D, Impl::num(dst), m));
}
void X64Emitter::lea32(Gp dst, const Mem& src) {
    const enc::Address m = enc::address(src);
    impl_->end(enc::op_mem(impl_->begin(), false, 0x8D, Impl::num(dst), m));
}
void X64Emitter::sign_extend_32(Gp dst, Gp src) {
    impl_->end(enc::op_reg(impl_->begin(), true, 0x63, Impl::num(dst), Impl::num(src)));
}
void X64Emitter::sign_extend_16(Gp dst, Gp src) { impl_->movsx(Impl::r64(dst), Impl::r64(src).cvt16()); }

void X64Emitter::alu(Alu op, Gp dst, const Operand& src, Width width) {
    Impl& a = *impl_;
    if (width == Width::W32 || width == Width::W64) {
        static constexpr int extension[] = {0, 5, 4, 1, 6, 7};  // Add, Sub, And, Or, Xor, Cmp
        const int ext = extension[static_cast<int>(op)];
        const bool w = width == Width::W64;
        const int d = Impl::num(dst);
        switch (src.kind) {
            case Operand::Kind::Reg:
                a.end(enc::op_reg(a.begin(), w, ext << 3 | 3, d, Impl::num(src.reg)));
                return;
            case Operand::Kind::Mem: {
                const enc::Address m = enc::address(src.mem);
                a.end(enc::op_mem(a.begin(), w, ext << 3 | 3, d, m));
                return;
            }
            case Operand::Kind::Imm: {
                const int64_t imm = src.imm;
                if (imm >= -128 && imm <= 127) {
                    a.end(enc::byte(enc::op_reg(a.begin(), w, 0x83, ext, d), static_cast<int>(imm)));
                    return;
                }
                if (!w || (imm >= std::numeric_limits<int32_t>::min() && imm <= std::numeric_limits<int32_t>::max())) {
                    a.end(enc::u32(enc::op_reg(a.begin(), w, 0x81, ext, d), static_cast<uint32_t>(imm)));
                    return;
                }
                break;  // a 64-bit immediate: below
            }
        }
    }
    const Xbyak::Reg d = Impl::sized(dst, width);
    auto apply = [&](const Xbyak::Operand& s) {
        switch (op) {
            case Alu::Add: a.add(d, s); break;
            case Alu::Sub: a.sub(d, s); break;
            case Alu::And: a.and_(d, s); break;
            case Alu::Or: a.or_(d, s); break;
            case Alu::Xor: a.xor_(d, s); break;
            case Alu::Cmp: a.cmp(d, s); break;
        }
    };
    auto apply_imm = [&](uint32_t imm) {
        switch (op) {
            case Alu::Add: a.add(d, imm); break;
            case Alu::Sub: a.sub(d, imm); break;
            case Alu::And: a.and_(d, imm); break;
            case Alu::Or: a.or_(d, imm); break;
            case Alu::Xor: a.xor_(d, imm); break;
            case Alu::Cmp: a.cmp(d, imm); break;
        }
    };
    switch (src.kind) {
        case Operand::Kind::Imm: {
            const bool fits = width != Width::W64 ||
                              (src.imm >= std::numeric_limits<int32_t>::min() &&
                               src.imm <= std::numeric_limits<int32_t>::max());
            if (fits) {
                apply_imm(static_cast<uint32_t>(src.imm));
            } else {
                // A 64-bit immediate goes through r11, which no caller uses.
                a.mov(a.r11, static_cast<uint64_t>(src.imm));
                apply(a.r11);
            }
            return;
        }
        case Operand::Kind::Reg: apply(Impl::sized(src.reg, width)); return;
        case Operand::Kind::Mem: apply(a.addr(src.mem, width)); return;
    }
}

namespace {

int shift_extension(ShiftOp op) {
    switch (op) {
        case ShiftOp::Shl: return 4;
        case ShiftOp::Shr: return 5;
        case ShiftOp::Sar: return 7;
        case ShiftOp::Rol: return 0;
    }
    return 4;
}

}  // namespace

void X64Emitter::shift(ShiftOp op, Gp dst, uint8_t count, Width width) {
    Impl& a = *impl_;
    if (width == Width::W32 || width == Width::W64) {
        // shift r/m, imm8
        enc::Cursor p = enc::op_reg(a.begin(), width == Width::W64, 0xC1, shift_extension(op), Impl::num(dst));
        a.end(enc::byte(p, count));
        return;
    }
    const Xbyak::Reg d = Impl::sized(dst, width);
    switch (op) {
        case ShiftOp::Shl: a.shl(d, count); break;
        case ShiftOp::Shr: a.shr(d, count); break;
        case ShiftOp::Sar: a.sar(d, count); break;
        case ShiftOp::Rol: a.rol(d, count); break;
    }
}
void X64Emitter::shift_cl(ShiftOp op, Gp dst, Width width) {
    Impl& a = *impl_;
    if (width == Width::W32 || width == Width::W64) {
        // shift r/m, cl
        a.end(enc::op_reg(a.begin(), width == Width::W64, 0xD3, shift_extension(op), Impl::num(dst)));
        return;
    }
    const Xbyak::Reg d = Impl::sized(dst, width);
    switch (op) {
        case ShiftOp::Shl: a.shl(d, a.cl); break;
        case ShiftOp::Shr: a.shr(d, a.cl); break;
        case ShiftOp::Sar: a.sar(d, a.cl); break;
        case ShiftOp::Rol: a.rol(d, a.cl); break;
    }
}
// not is F7 /2 and neg F7 /3 for full registers; narrower ones go through
// the assembler.
void X64Emitter::not_(Gp dst, Width width) {
    if (width == Width::W32 || width == Width::W64) {
        impl_->end(enc::op_reg(impl_->begin(), width == Width::W64, 0xF7, 2, Impl::num(dst)));
    } else {
        impl_->not_(Impl::sized(dst, width));
    }
}
void X64Emitter::neg(Gp dst, Width width) {
    if (width == Width::W32 || width == Width::W64) {
        impl_->end(enc::op_reg(impl_->begin(), width == Width::W64, 0xF7, 3, Impl::num(dst)));
    } else {
        impl_->neg(Impl::sized(dst, width));
    }
}

void X64Emitter::set_cond(Cond cond, Gp dst) {
    const int d = Impl::num(dst);
    const bool byte_rex = d >= 4;  // spl..dil need a REX prefix, r8b.. have one
    enc::Cursor p = enc::rex(impl_->begin(), false, 0, 0, d, byte_rex);
    p = enc::byte(p, 0x0F);
    p = enc::byte(p, 0x90 | condition_code(cond));  // setcc r/m8
    p = enc::modrm_reg(p, 0, d);
    p = enc::rex(p, false, d, 0, d, byte_rex);
    p = enc::byte(p, 0x0F);
    p = enc::byte(p, 0xB6);  // movzx r32, r/m8
    impl_->end(enc::modrm_reg(p, d, d));
}
void X64Emitter::cmov(Cond cond, Gp dst, Gp src) {
    impl_->end(enc::op_reg(impl_->begin(), true, 0x40 | condition_code(cond), Impl::num(dst), Impl::num(src), true));
}
void X64Emitter::multiply_wide(bool is_signed, Gp src) {
    if (is_signed) impl_->imul(Impl::r64(src));
    else impl_->mul(Impl::r64(src));
}
void X64Emitter::multiply(Gp dst, Gp src) { impl_->imul(Impl::r64(dst), Impl::r64(src)); }
void X64Emitter::divide(bool is_signed, Gp src, Width width) {
    Impl& a = *impl_;
    const Xbyak::Reg s = Impl::sized(src, width);
    if (is_signed) {
        if (width == Width::W64) a.cqo();
        else a.cdq();
        a.idiv(s);
    } else {
        a.xor_(a.edx, a.edx);
        a.div(s);
    }
}

// movsd (F2) or movss (F3) between an xmm register and memory, written
// directly like the integer moves: they carry most float code.
void X64Emitter::fload(Xmm dst, const Mem& src, bool is_double) {
    Impl& a = *impl_;
    enc::Cursor p = enc::byte(a.begin(), is_double ? 0xF2 : 0xF3);
    a.end(enc::op_mem(p, false, 0x10, static_cast<int>(dst), enc::address(src), true));
}
void X64Emitter::fstore(const Mem& dst, Xmm src, bool is_double) {
    Impl& a = *impl_;
    enc::Cursor p = enc::byte(a.begin(), is_double ? 0xF2 : 0xF3);
    a.end(enc::op_mem(p, false, 0x11, static_cast<int>(src), enc::address(dst), true));
}
void X64Emitter::fop(FloatOp op, Xmm dst, const Mem& src, bool is_double) {
    Impl& a = *impl_;
    const auto d = Impl::xmm(dst);
    const Xbyak::Address s = a.addr(src, is_double ? Width::W64 : Width::W32);
    switch (op) {
        case FloatOp::Add: is_double ? a.addsd(d, s) : a.addss(d, s); break;
        case FloatOp::Sub: is_double ? a.subsd(d, s) : a.subss(d, s); break;
        case FloatOp::Mul: is_double ? a.mulsd(d, s) : a.mulss(d, s); break;
        case FloatOp::Div: is_double ? a.divsd(d, s) : a.divss(d, s); break;
    }
}
void X64Emitter::fsqrt(Xmm dst, Xmm src, bool is_double) {
    if (is_double) impl_->sqrtsd(Impl::xmm(dst), Impl::xmm(src));
    else impl_->sqrtss(Impl::xmm(dst), Impl::xmm(src));
}
void X64Emitter::fconvert(Xmm dst, Xmm src, bool to_double) {
    if (to_double) impl_->cvtss2sd(Impl::xmm(dst), Impl::xmm(src));
    else impl_->cvtsd2ss(Impl::xmm(dst), Impl::xmm(src));
}
void X64Emitter::int_to_float(Xmm dst, Gp src, Width int_width, bool is_double) {
    const Xbyak::Reg s = Impl::sized(src, int_width == Width::W64 ? Width::W64 : Width::W32);
    // Clear the destination first so the conversion does not depend on its old value.
    impl_->xorps(Impl::xmm(dst), Impl::xmm(dst));
    if (is_double) impl_->cvtsi2sd(Impl::xmm(dst), s);
    else impl_->cvtsi2ss(Impl::xmm(dst), s);
}
void X64Emitter::float_to_int_trunc(Gp dst, Xmm src, Width int_width, bool is_double) {
    const Xbyak::Reg d = Impl::sized(dst, int_width == Width::W64 ? Width::W64 : Width::W32);
    if (is_double) impl_->cvttsd2si(d, Impl::xmm(src));
    else impl_->cvttss2si(d, Impl::xmm(src));
}
void X64Emitter::fop(FloatOp op, Xmm dst, Xmm src, bool is_double) {
    Impl& a = *impl_;
    const auto d = Impl::xmm(dst);
    const auto s = Impl::xmm(src);
    switch (op) {
        case FloatOp::Add: is_double ? a.addsd(d, s) : a.addss(d, s); break;
        case FloatOp::Sub: is_double ? a.subsd(d, s) : a.subss(d, s); break;
        case FloatOp::Mul: is_double ? a.mulsd(d, s) : a.mulss(d, s); break;
        case FloatOp::Div: is_double ? a.divsd(d, s) : a.divss(d, s); break;
    }
}
void X64Emitter::fmove(Xmm dst, Xmm src) {
    if (dst == src) return;
    Impl& a = *impl_;
    a.end(enc::op_reg(a.begin(), false, 0x28, static_cast<int>(dst), static_cast<int>(src), true));  // movaps
}
void X64Emitter::fmerge_single(Xmm dst, Xmm src) { impl_->movss(Impl::xmm(dst), Impl::xmm(src)); }

namespace {

// The flags of ucomis[sd] left, right as a 0/1 result in dst. Equal must also
// see the parity flag clear (ordered); the other forms are computed as
// "right above left" and "right above or equal", false when unordered.
template <typename Compare>
void compare_result(Xbyak::CodeGenerator& a, FloatCompare compare, const Xbyak::Reg64& dst, Compare ucomi) {
    const Xbyak::Reg8 low = dst.cvt8();
    ucomi();
    switch (compare) {
        case FloatCompare::Equal:
            a.sete(low);
            a.setnp(a.r11b);
            a.and_(low, a.r11b);
            break;
        case FloatCompare::Less: a.seta(low); break;
        case FloatCompare::LessEq: a.setae(low); break;
    }
    a.movzx(dst.cvt32(), low);
}

}  // namespace

// Less and LessEq compare b against a (b > a, b >= a), so b goes in the
// register: callers hand over the operands accordingly (see float_compare).
void X64Emitter::fcompare(FloatCompare compare, Gp dst, Xmm a_reg, const Mem& b_mem, bool is_double) {
    Impl& a = *impl_;
    const auto x = Impl::xmm(a_reg);
    const Xbyak::Address m = a.addr(b_mem, is_double ? Width::W64 : Width::W32);
    compare_result(a, compare, Impl::r64(dst), [&] { is_double ? a.ucomisd(x, m) : a.ucomiss(x, m); });
}
void X64Emitter::fcompare(FloatCompare compare, Gp dst, Xmm a_reg, Xmm b_reg, bool is_double) {
    Impl& a = *impl_;
    const auto x = Impl::xmm(a_reg);
    const auto y = Impl::xmm(b_reg);
    compare_result(a, compare, Impl::r64(dst), [&] { is_double ? a.ucomisd(x, y) : a.ucomiss(x, y); });
}
void X64Emitter::move_to_xmm(Xmm dst, Gp src, bool is_double) {
    if (is_double) impl_->movq(Impl::xmm(dst), Impl::r64(src));
    else impl_->movd(Impl::xmm(dst), Impl::r64(src).cvt32());
}

namespace {

// call (FF /2) or jmp (FF /4) through a register.
enc::Cursor indirect(enc::Cursor p, int extension, int reg) {
    p = enc::rex(p, false, 0, 0, reg);
    p = enc::byte(p, 0xFF);
    return enc::modrm_reg(p, extension, reg);
}

}  // namespace

void X64Emitter::call_absolute(const void* function) {
    enc::Cursor p = enc::mov_imm(impl_->begin(), 0, reinterpret_cast<uint64_t>(function));
    impl_->end(indirect(p, 2, 0));  // call rax
}
void X64Emitter::call_register(Gp target) { impl_->end(indirect(impl_->begin(), 2, Impl::num(target))); }
size_t X64Emitter::patchable_call(uint64_t placeholder) {
    // mov rax, imm64 always takes the 10-byte form, so the target sits at a
    // known place: two bytes after the start.
    enc::Cursor p = impl_->begin();
    p = enc::byte(p, 0x48);
    p = enc::byte(p, 0xB8);
    const size_t at = impl_->getSize() + 2;
    p = enc::u64(p, placeholder);
    impl_->end(indirect(p, 2, 0));  // call rax
    return at;
}
void X64Emitter::jump_absolute(const void* function) {
    enc::Cursor p = enc::mov_imm(impl_->begin(), 0, reinterpret_cast<uint64_t>(function));
    impl_->end(indirect(p, 4, 0));  // jmp rax
}
void X64Emitter::jump_through_table(Gp index_bytes, void** table, Gp scratch) {
    impl_->mov(Impl::r64(scratch), reinterpret_cast<uint64_t>(table));
    impl_->jmp(impl_->qword[Impl::r64(scratch) + Impl::r64(index_bytes)]);
}
void X64Emitter::trap() { impl_->ud2(); }

ExecutableBlock X64Emitter::place() {
    Impl& a = *impl_;
    try {
        a.ready();
    } catch (const Xbyak::Error&) {
        return {};
    }
    for (const auto& [position, label] : a.fixups) {
        if (label >= a.labels.size() || a.labels[label] == unbound) return {};
        const auto rel = static_cast<int64_t>(a.labels[label]) - static_cast<int64_t>(position + 4);
        a.rewrite(position, static_cast<uint32_t>(static_cast<int32_t>(rel)), 4);
    }
    const size_t size = a.getSize();
    uint8_t* block = code_arena::take(size);
    if (block == nullptr) return {};
    std::memcpy(block, a.getCode(), size);
    return ExecutableBlock(block, size);
}

void X64Emitter::write_u64(const ExecutableBlock& block, size_t offset, uint64_t value) {
    std::memcpy(block.base() + offset, &value, 8);
}

bool X64Emitter::commit(const ExecutableBlock& block) { return code_arena::seal(block.base(), block.size()); }

bool ExecutableBlock::patch_u64(void* block, size_t block_size, void* at, uint64_t value) {
    auto* bytes = static_cast<uint8_t*>(block);
    if (!code_arena::unseal(bytes, block_size)) return false;
    std::memcpy(at, &value, 8);
    return code_arena::seal(bytes, block_size);
}

void ExecutableBlock::release(void* block, size_t block_size) {
    code_arena::give(static_cast<uint8_t*>(block), block_size);
}

}  // namespace Vrc
