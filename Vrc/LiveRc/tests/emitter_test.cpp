// The emission layer on its own: labels, jumps, calls, patchable targets and
// the write-then-execute life of a block.
#include <gtest/gtest.h>

#include "Vrc/LiveRc/x64_emitter.h"

namespace {

using Vrc::Gp;
using Vrc::Operand;

// These two host functions give different results for the same argument, so a call's result tells
// which of them a patched call site reached: 5 gives 12 through one and 15 through the other.
int64_t add_seven(int64_t x) { return x + 7; }
int64_t times_three(int64_t x) { return x * 3; }

TEST(X64Emitter, ForwardAndBackwardJumpsAndDirectCalls) {
    Vrc::X64Emitter e;
    // int64 f(int64 x) { while (x < 100) x = callee(x); return x; }
    // with callee(x) = 2x + 1, placed after f and reached by a direct call.
    const Vrc::LabelId callee = e.new_label();
    // The argument arrives in rdi and x lives in rax for the whole loop, so the callee's return
    // value is already the next x. f(3) goes 3, 7, 15, 31, 63, 127 and stops there; f(500) leaves
    // at the first compare.
    e.frame_enter();
    e.load(Gp::rax, Operand::reg_of(Gp::rdi));
    const Vrc::LabelId loop = e.bind_new_label();
    // The exit jump is emitted before its destination exists; the returned id is kept so that
    // set_target can aim it once the label after the loop is bound.
    const Vrc::JumpId done = e.compare_and_jump(Vrc::Cond::Ge, Gp::rax, Operand::immediate(100));
    e.load(Gp::rdi, Operand::reg_of(Gp::rax));
    e.set_target(e.call_direct(), callee);
    e.set_target(e.jump(), loop);
    e.set_target(done, e.bind_new_label());
    e.frame_return();
    e.bind(callee);
    e.frame_enter();
    // Base and index are both rdi, so this computes 2x without touching the flags or the argument;
    // the add below makes it 2x + 1.
    e.lea(Gp::rax, Vrc::Mem{Gp::rdi, 0, true, Gp::rdi});
    e.alu(Vrc::Alu::Add, Gp::rax, Operand::immediate(1));
    e.frame_return();
    const Vrc::ExecutableBlock block = e.place();
    ASSERT_NE(block.base(), nullptr);
    // The block has to be committed before the first call, because placing the code does not yet
    // make it executable.
    ASSERT_TRUE(Vrc::X64Emitter::commit(block));
    auto* f = reinterpret_cast<int64_t (*)(int64_t)>(block.base());
    EXPECT_EQ(f(3), 127);
    EXPECT_EQ(f(500), 500);
    Vrc::ExecutableBlock::release(block.base(), block.size());
}

// A frame that saves r15 gives it back, also to generated callers; one
// that does not leaves r15 alone.
TEST(X64Emitter, FrameSavingR15GivesItBack) {
    Vrc::X64Emitter e;
    const Vrc::LabelId inner = e.new_label();
    const Vrc::LabelId plain = e.new_label();
    e.frame_enter(true);
    // Both callees run while 42 is in r15. The first overwrites the register with 7 and must
    // restore it, the second neither saves nor uses it, so reading r15 after both calls gives 42
    // only if each kept its part.
    e.load(Gp::r15, Operand::immediate(42));
    e.set_target(e.call_direct(), inner);
    e.set_target(e.call_direct(), plain);
    e.load(Gp::rax, Operand::reg_of(Gp::r15));
    e.frame_return(true);
    e.bind(inner);
    e.frame_enter(true);
    e.load(Gp::r15, Operand::immediate(7));
    e.frame_return(true);
    e.bind(plain);
    e.frame_enter();
    e.load(Gp::rax, Operand::immediate(9));
    e.frame_return();
    const Vrc::ExecutableBlock block = e.place();
    ASSERT_NE(block.base(), nullptr);
    ASSERT_TRUE(Vrc::X64Emitter::commit(block));
    auto* f = reinterpret_cast<int64_t (*)()>(block.base());
    EXPECT_EQ(f(), 42);
    Vrc::ExecutableBlock::release(block.base(), block.size());
}

TEST(X64Emitter, PatchableCallIsRewrittenInPlace) {
    Vrc::X64Emitter e;
    e.frame_enter();
    // The returned value is an offset from the start of the block, which is why it is added to
    // block.base() when the target is rewritten. The frame leaves rdi alone, so the callee sees
    // f's own argument.
    const size_t patch = e.patchable_call(reinterpret_cast<uint64_t>(&add_seven));
    e.frame_return();
    const Vrc::ExecutableBlock block = e.place();
    ASSERT_NE(block.base(), nullptr);
    ASSERT_TRUE(Vrc::X64Emitter::commit(block));
    auto* f = reinterpret_cast<int64_t (*)(int64_t)>(block.base());
    EXPECT_EQ(f(5), 12);
    // The rewrite happens on a block that is already committed and has already run; the same
    // pointer f must then reach the new target without another commit.
    ASSERT_TRUE(Vrc::ExecutableBlock::patch_u64(block.base(), block.size(), block.base() + patch,
                                                reinterpret_cast<uint64_t>(&times_three)));
    EXPECT_EQ(f(5), 15);
    Vrc::ExecutableBlock::release(block.base(), block.size());
}

TEST(X64Emitter, UnboundJumpMakesNoBlock) {
    Vrc::X64Emitter e;
    // This label is created but not bound, while the jump further down gets no target at all.
    // Either way place() yields a null base, so there is nothing to commit or release.
    e.set_target(e.jump(), e.new_label());
    EXPECT_EQ(e.place().base(), nullptr);
    Vrc::X64Emitter untargeted;
    untargeted.jump();
    EXPECT_EQ(untargeted.place().base(), nullptr);
}

}  // namespace
