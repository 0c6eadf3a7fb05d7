#include "Vrc/LiveRc/x64_emitter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include <xbyak/xbyak.h>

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

size_t page_rounded(size_t size) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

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

struct X64Emitter::Impl : Xbyak::CodeGenerator {
    std::vector<size_t> labels;                        // offset of each label, or unbound
    std::vector<std::pair<size_t, LabelId>> fixups;    // rel32 position, target label

    // Large enough for a typical module at once: growing copies the buffer
    // byte by byte.
    static constexpr size_t initial_size = 64 * 1024;
    Impl() : Xbyak::CodeGenerator(initial_size, Xbyak::AutoGrow, &heap_allocator) {
        labels.reserve(256);
        fixups.reserve(256);
    }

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
    // Direct encoding of the few forms that make up most generated code
    // (moves between registers and the context, 32- and 64-bit arithmetic):
    // the general assembler costs several times more per instruction, and
    // the live generator's speed is mostly its emission.
    static int num(Gp r) { return static_cast<int>(r); }
    // The encoding helpers are inlined into each operation: called, they cost
    // about as much as the encoding itself.
    // One instruction is put together here and then appended at once. The
    // bytes are an enum rather than a character type, so the compiler need not
    // assume each byte written may change pending_size.
    enum class Byte : uint8_t {};
    Byte pending[16];
    int pending_size = 0;
    void put(int value) { pending[pending_size++] = static_cast<Byte>(value); }
    void put32(uint32_t value) {
        std::memcpy(pending + pending_size, &value, 4);
        pending_size += 4;
    }
    [[gnu::always_inline]] void commit() {
        while (size_ + sizeof(pending) > maxSize_) growMemory();
        std::memcpy(top_ + size_, pending, sizeof(pending));  // a fixed size copies inline
        size_ += pending_size;
        pending_size = 0;
    }
    // REX prefix with W, R (reg), X (index) and B (base); force for byte
    // access to spl, bpl, sil or dil.
    void rex(bool w, int reg, int index, int base, bool force = false) {
        const int value = 0x40 | (w ? 8 : 0) | ((reg >> 3) & 1) << 2 | ((index >> 3) & 1) << 1 | ((base >> 3) & 1);
        if (value != 0x40 || force) put(value);
    }
    void modrm_reg(int reg, int rm) { put(0xC0 | (reg & 7) << 3 | (rm & 7)); }
    void modrm_mem(int reg, const Mem& m) {
        const int base = num(m.base);
        const int disp = m.disp;
        const int mod = (disp == 0 && (base & 7) != 5) ? 0 : (disp >= -128 && disp <= 127) ? 1 : 2;
        if (m.has_index || (base & 7) == 4) {
            const int index = m.has_index ? num(m.index) : 4;  // 4 without REX.X: no index
            put(mod << 6 | (reg & 7) << 3 | 4);
            put((index & 7) << 3 | (base & 7));
        } else {
            put(mod << 6 | (reg & 7) << 3 | (base & 7));
        }
        if (mod == 1) put(disp & 0xFF);
        else if (mod == 2) put32(static_cast<uint32_t>(disp));
    }
    // op reg, [m] or op reg, rm with the opcode (0x0F-prefixed when two_byte);
    // the caller may add an immediate and then commits.
    [[gnu::always_inline]] void op_mem(bool w, int opcode, int reg, const Mem& m, bool two_byte = false, bool force_rex = false) {
        rex(w, reg, m.has_index ? num(m.index) : 0, num(m.base), force_rex);
        if (two_byte) put(0x0F);
        put(opcode);
        modrm_mem(reg, m);
    }
    [[gnu::always_inline]] void op_reg(bool w, int opcode, int reg, int rm, bool two_byte = false) {
        rex(w, reg, 0, rm);
        if (two_byte) put(0x0F);
        put(opcode);
        modrm_reg(reg, rm);
    }

    // Appends the pending opcode with a zero rel32 that finalize resolves.
    JumpId rel32_fixup() {
        put32(0);
        commit();
        fixups.emplace_back(getSize() - 4, std::numeric_limits<LabelId>::max());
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
    impl_->put(0xE9);
    return impl_->rel32_fixup();
}
JumpId X64Emitter::jump_if(Cond cond) {
    impl_->put(0x0F);
    impl_->put(0x80 | condition_code(cond));
    return impl_->rel32_fixup();
}
JumpId X64Emitter::call_direct() {
    impl_->put(0xE8);
    return impl_->rel32_fixup();
}
void X64Emitter::set_target(JumpId jump, LabelId label) { impl_->fixups[jump].second = label; }

JumpId X64Emitter::compare_and_jump(Cond cond, Gp a, const Operand& b, Width width) {
    alu(Alu::Cmp, a, b, width);
    return jump_if(cond);
}

void X64Emitter::frame_enter() {
    using namespace Xbyak::util;
    impl_->push(rbx);
    impl_->push(rbp);
    impl_->push(r12);
    impl_->push(r13);
    impl_->push(r14);
}
void X64Emitter::frame_return() {
    using namespace Xbyak::util;
    impl_->pop(r14);
    impl_->pop(r13);
    impl_->pop(r12);
    impl_->pop(rbp);
    impl_->pop(rbx);
    impl_->ret();
}

void X64Emitter::load(Gp dst, const Operand& src, Width width, bool sign_extend) {
    Impl& a = *impl_;
    const int d = Impl::num(dst);
    switch (src.kind) {
        case Operand::Kind::Imm:
            if (src.imm == 0) {
                a.op_reg(false, 0x31, d, d);  // xor r32, r32
                a.commit();
            } else if (src.imm >= 0 && src.imm <= 0xFFFFFFFFll) {
                a.rex(false, 0, 0, d);
                a.put(0xB8 + (d & 7));  // mov r32, imm32
                a.put32(static_cast<uint32_t>(src.imm));
                a.commit();
            } else if (src.imm >= std::numeric_limits<int32_t>::min() && src.imm < 0) {
                a.rex(true, 0, 0, d);
                a.put(0xC7);  // mov r/m64, sign-extended imm32
                a.modrm_reg(0, d);
                a.put32(static_cast<uint32_t>(src.imm));
                a.commit();
            } else {
                a.mov(Impl::r64(dst), static_cast<uint64_t>(src.imm));
            }
            return;
        case Operand::Kind::Reg: {
            const int r = Impl::num(src.reg);
            if (width == Width::W32) {
                if (sign_extend) a.op_reg(true, 0x63, d, r);  // movsxd
                else a.op_reg(false, 0x8B, d, r);
                a.commit();
            } else if (src.reg != dst) {
                a.op_reg(true, 0x8B, d, r);
                a.commit();
            }
            return;
        }
        case Operand::Kind::Mem:
            switch (width) {  // each form commits below
                case Width::W8:
                    if (sign_extend) a.op_mem(true, 0xBE, d, src.mem, true);
                    else a.op_mem(false, 0xB6, d, src.mem, true);
                    a.commit();
                    return;
                case Width::W16:
                    if (sign_extend) a.op_mem(true, 0xBF, d, src.mem, true);
                    else a.op_mem(false, 0xB7, d, src.mem, true);
                    a.commit();
                    return;
                case Width::W32:
                    if (sign_extend) a.op_mem(true, 0x63, d, src.mem);
                    else a.op_mem(false, 0x8B, d, src.mem);
                    a.commit();
                    return;
                case Width::W64:
                    a.op_mem(true, 0x8B, d, src.mem);
                    a.commit();
                    return;
            }
    }
}
void X64Emitter::load_u64(Gp dst, uint64_t value) { impl_->mov(Impl::r64(dst), value); }
void X64Emitter::store(const Mem& dst, Gp src, Width width) {
    Impl& a = *impl_;
    const int r = Impl::num(src);
    switch (width) {
        case Width::W8: a.op_mem(false, 0x88, r, dst, false, r >= 4); break;
        case Width::W16:
            a.put(0x66);
            a.op_mem(false, 0x89, r, dst);
            break;
        case Width::W32: a.op_mem(false, 0x89, r, dst); break;
        case Width::W64: a.op_mem(true, 0x89, r, dst); break;
    }
    a.commit();
}
void X64Emitter::lea(Gp dst, const Mem& src) {
    impl_->op_mem(true, 0x8D, Impl::num(dst), src);
    impl_->commit();
}
void X64Emitter::sign_extend_32(Gp dst, Gp src) {
    impl_->op_reg(true, 0x63, Impl::num(dst), Impl::num(src));
    impl_->commit();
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
                a.op_reg(w, ext << 3 | 3, d, Impl::num(src.reg));
                a.commit();
                return;
            case Operand::Kind::Mem:
                a.op_mem(w, ext << 3 | 3, d, src.mem);
                a.commit();
                return;
            case Operand::Kind::Imm:
                if (src.imm >= -128 && src.imm <= 127) {
                    a.op_reg(w, 0x83, ext, d);
                    a.put(static_cast<uint8_t>(src.imm));
                    a.commit();
                    return;
                }
                if (!w || (src.imm >= std::numeric_limits<int32_t>::min() &&
                           src.imm <= std::numeric_limits<int32_t>::max())) {
                    a.op_reg(w, 0x81, ext, d);
                    a.put32(static_cast<uint32_t>(src.imm));
                    a.commit();
                    return;
                }
                break;  // a 64-bit immediate: below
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
        a.op_reg(width == Width::W64, 0xC1, shift_extension(op), Impl::num(dst));  // shift r/m, imm8
        a.put(count);
        a.commit();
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
        a.op_reg(width == Width::W64, 0xD3, shift_extension(op), Impl::num(dst));  // shift r/m, cl
        a.commit();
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
void X64Emitter::not_(Gp dst, Width width) { impl_->not_(Impl::sized(dst, width)); }
void X64Emitter::neg(Gp dst, Width width) { impl_->neg(Impl::sized(dst, width)); }

void X64Emitter::set_cond(Cond cond, Gp dst) {
    Impl& a = *impl_;
    const int d = Impl::num(dst);
    const bool byte_rex = d >= 4;  // spl..dil need a REX prefix, r8b.. have one
    a.rex(false, 0, 0, d, byte_rex);
    a.put(0x0F);
    a.put(0x90 | condition_code(cond));  // setcc r/m8
    a.modrm_reg(0, d);
    a.rex(false, d, 0, d, byte_rex);
    a.put(0x0F);
    a.put(0xB6);  // movzx r32, r/m8
    a.modrm_reg(d, d);
    a.commit();
}
void X64Emitter::cmov(Cond cond, Gp dst, Gp src) {
    Impl& a = *impl_;
    const auto d = Impl::r64(dst);
    const auto s = Impl::r64(src);
    switch (cond) {
        case Cond::Eq: a.cmove(d, s); break;
        case Cond::Ne: a.cmovne(d, s); break;
        case Cond::Lt: a.cmovl(d, s); break;
        case Cond::Ge: a.cmovge(d, s); break;
        case Cond::Le: a.cmovle(d, s); break;
        case Cond::Gt: a.cmovg(d, s); break;
        case Cond::Below: a.cmovb(d, s); break;
        case Cond::AboveEq: a.cmovae(d, s); break;
        case Cond::BelowEq: a.cmovbe(d, s); break;
        case Cond::Above: a.cmova(d, s); break;
    }
}
void X64Emitter::multiply_wide(bool is_signed, Gp src) {
    if (is_signed) impl_->imul(Impl::r64(src));
    else impl_->mul(Impl::r64(src));
}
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

void X64Emitter::fload(Xmm dst, const Mem& src, bool is_double) {
    if (is_double) impl_->movsd(Impl::xmm(dst), impl_->addr(src, Width::W64));
    else impl_->movss(Impl::xmm(dst), impl_->addr(src, Width::W32));
}
void X64Emitter::fstore(const Mem& dst, Xmm src, bool is_double) {
    if (is_double) impl_->movsd(impl_->addr(dst, Width::W64), Impl::xmm(src));
    else impl_->movss(impl_->addr(dst, Width::W32), Impl::xmm(src));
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
    if (dst != src) impl_->movaps(Impl::xmm(dst), Impl::xmm(src));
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

void X64Emitter::call_absolute(const void* function) {
    impl_->mov(impl_->rax, reinterpret_cast<uint64_t>(function));
    impl_->call(impl_->rax);
}
void X64Emitter::call_register(Gp target) { impl_->call(Impl::r64(target)); }
size_t X64Emitter::patchable_call(uint64_t placeholder) {
    // mov rax, imm64 always takes the 10-byte form, so the target sits at a
    // known place: two bytes after the start.
    impl_->db(0x48);
    impl_->db(0xB8);
    const size_t at = impl_->getSize();
    impl_->dq(placeholder);
    impl_->call(impl_->rax);
    return at;
}
void X64Emitter::jump_absolute(const void* function) {
    impl_->mov(impl_->rax, reinterpret_cast<uint64_t>(function));
    impl_->jmp(impl_->rax);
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
    const size_t mapped = page_rounded(size == 0 ? 1 : size);
    void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return {};
    std::memcpy(block, a.getCode(), size);
    return ExecutableBlock(static_cast<uint8_t*>(block), size);
}

void X64Emitter::write_u64(const ExecutableBlock& block, size_t offset, uint64_t value) {
    std::memcpy(block.base() + offset, &value, 8);
}

bool X64Emitter::commit(const ExecutableBlock& block) {
    return mprotect(block.base(), page_rounded(block.size() == 0 ? 1 : block.size()), PROT_READ | PROT_EXEC) == 0;
}

bool ExecutableBlock::patch_u64(void* block, size_t block_size, void* at, uint64_t value) {
    const size_t mapped = page_rounded(block_size == 0 ? 1 : block_size);
    if (mprotect(block, mapped, PROT_READ | PROT_WRITE) != 0) return false;
    std::memcpy(at, &value, 8);
    return mprotect(block, mapped, PROT_READ | PROT_EXEC) == 0;
}

void ExecutableBlock::release(void* block, size_t block_size) {
    if (block) munmap(block, page_rounded(block_size == 0 ? 1 : block_size));
}

}  // namespace Vrc
