/*
 * Checks the C text produced for small hand-encoded MIPS functions. The tests place a function at
 * 0x80000000, recompile it into a string and then search for fragments or compare the whole text.
 * The recompile helper also returns the success flag and the captured standard error, so that
 * failures can be checked by their diagnostics. It turns pseudo instructions off and leaves them
 * off.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Vrc/src/cgenerator.h"
#include "support/encode.h"

namespace {

using namespace vrc_test::mips;

struct Output {
    bool ok;
    std::string text;
    std::string err;
};

Output recompile(const Vrc::SymbolContext& context, size_t index = 0) {
    // With the setting on, a beq against $zero would decode as beqz and an addu with $zero as
    // move; the expected statements are written for the plain instructions.
    Vrc::disable_pseudo_instructions();
    std::ostringstream text;
    // One list per section is needed, because addresses of static functions are collected under
    // their section index.
    std::vector<std::vector<uint32_t>> statics(context.sections.size());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const bool ok = Vrc::recompile_function_to_c(context, index, text, statics, false);
    // The text is dropped, but the call is still needed: it ends the capture, and GoogleTest
    // allows only one standard output capture at a time.
    testing::internal::GetCapturedStdout();
    return {ok, text.str(), testing::internal::GetCapturedStderr()};
}

TEST(CGenerator, StatementsForSingleInstructions) {
    struct Case {
        uint32_t word;
        const char* statement;
    };
    // The last two rows show why the zero register needs a cast in sltiu. In (uint64_t)0 < -0X1
    // the -1 converts to the largest 64-bit value, giving 1 as the unsigned comparison demands; a
    // plain 0 would be compared as signed and give 0.
    const Case cases[] = {
        {addiu(29, 29, -24), "ctx->r29 = ADD32(ctx->r29, -0X18);"},
        {lui(1, 0x8040), "ctx->r1 = S32(0X8040 << 16);"},
        {0x44841800, "ctx->f_odd[(3 - 1) * 2] = ctx->r4;"},                 // mtc1 $a0, $f3
        {0x460E6030, "c1cs = 0;"},                                         // c.f.s $f12, $f14
        {0x460E6032, "c1cs = ctx->f12.fl == ctx->f14.fl;"},                // c.eq.s
        {sw(31, 16, 29), "MEM_W(0X10, ctx->r29) = ctx->r31;"},
        {0xFFBF0010, "SD(ctx->r31, 0X10, ctx->r29);"},                     // sd $ra, 16($sp)
        {0x00A6202A, "ctx->r4 = SIGNED(ctx->r5) < SIGNED(ctx->r6) ? 1 : 0;"},  // slt
        {sll(4, 4, 2), "ctx->r4 = S32(ctx->r4 << 2);"},
        {0x00852027, "ctx->r4 = ~(ctx->r4 | ctx->r5);"},                  // nor
        {lw(2, 16, 29), "ctx->r2 = MEM_W(ctx->r29, 0X10);"},
        {0x88820000, "ctx->r2 = do_lwl(rdram, ctx->r2, ctx->r4, 0X0);"},   // lwl $v0, 0($a0)
        {0x0085001A, "DIV32(S32(ctx->r4), S32(ctx->r5), &lo, &hi);"},     // div
        {0x2C62FFFF, "ctx->r2 = ctx->r3 < -0X1 ? 1 : 0;"},                // sltiu $v0, $v1, -1
        {0x2C02FFFF, "ctx->r2 = (uint64_t)0 < -0X1 ? 1 : 0;"},            // sltiu $v0, $zero, -1: unsigned
    };
    for (const Case& c : cases) {
        // The jr $ra and the nop in its delay slot give every tested word a complete function
        // around it.
        const auto out = recompile(one_function_context(0x80000000, {c.word, jr(31), nop()}));
        ASSERT_TRUE(out.ok) << out.err;
        // The appended newline makes the statement end its line, so a longer statement with the
        // same beginning does not match. Indentation before it is not checked.
        EXPECT_NE(out.text.find(std::string(c.statement) + "\n"), std::string::npos) << c.statement << "\n" << out.text;
    }
    // Writes to $zero print nothing.
    for (uint32_t word : {addu(0, 4, 5), 0x40006000u /* mfc0 $zero, Status */}) {
        const auto out = recompile(one_function_context(0x80000000, {word, jr(31), nop()}));
        ASSERT_TRUE(out.ok);
        // The local declarations contain "= 0" but not "0 =", so they do not trigger this check,
        // whereas an assignment to ctx->r0 would.
        EXPECT_EQ(out.text.find("0 ="), std::string::npos) << out.text;
    }
}

TEST(CGenerator, BranchForms) {
    // beq $a0, $zero, +2 ; nop ; addiu ; jr ra ; nop
    auto out = recompile(one_function_context(0x80000000, {beq(4, 0, 2), addiu(2, 0, 1), addiu(2, 2, 1), jr(31), nop()}));
    ASSERT_TRUE(out.ok) << out.err;
    EXPECT_NE(out.text.find("if (ctx->r4 == 0) {"), std::string::npos) << out.text;
    // The offset counts words from the delay slot: 0x80000004 + 2 * 4 = 0x8000000C, the address of
    // the jr.
    EXPECT_NE(out.text.find("L_8000000C:"), std::string::npos);

    // beql: open, slot, goto target, close, goto skip_0, slot again, skip_0.
    out = recompile(one_function_context(0x80000000, {beql(4, 5, 2), addiu(2, 0, 1), addiu(2, 2, 1), jr(31), nop()}));
    ASSERT_TRUE(out.ok) << out.err;
    // A likely branch runs its delay slot only when it is taken. The taken path therefore has to
    // leave before goto skip_0, which carries the untaken path past the second copy of the slot.
    const auto open = out.text.find("if (ctx->r4 == ctx->r5) {");
    const auto goto_target = out.text.find("goto L_8000000C;");
    const auto goto_skip = out.text.find("goto skip_0;");
    const auto skip_label = out.text.find("skip_0:");
    EXPECT_TRUE(open < goto_target && goto_target < goto_skip && goto_skip < skip_label) << out.text;

    // Two linking branches get after_0 and after_1.
    auto context = one_function_context(0x80000000, {bgezal(4, 6), nop(), bgezal(5, 4), nop(), jr(31), nop()});
    // Both branches reach this function: 0x80000004 + 6 * 4 and 0x8000000C + 4 * 4 are both
    // 0x8000001C.
    add_function(context, 0x8000001C, {jr(31), nop()}, "callee");
    out = recompile(context);
    ASSERT_TRUE(out.ok) << out.err;
    EXPECT_NE(out.text.find("callee(rdram, ctx);\n        goto after_0;"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("after_1:"), std::string::npos);

    // j to itself pauses; syscall returns.
    out = recompile(one_function_context(0x80000000, {j(0x80000000), nop(), syscall(), jr(31), nop()}));
    ASSERT_TRUE(out.ok) << out.err;
    EXPECT_NE(out.text.find("pause_self(rdram);"), std::string::npos);
    // The syscall is the third word, hence 0x80000008 as its address argument.
    EXPECT_NE(out.text.find("vrt_syscall_handler(rdram, ctx, 0x80000008);\n    return;"), std::string::npos);
}

TEST(CGenerator, CallsAndFailures) {
    // jal into the section where no function starts: a static function.
    auto context = one_function_context(0x80000000, {jal(0x80000010), nop(), jr(31), nop(), jr(31), nop()});
    std::ostringstream text;
    std::vector<std::vector<uint32_t>> statics(1);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Vrc::recompile_function_to_c(context, 0, text, statics, false));
    testing::internal::GetCapturedStdout();
    EXPECT_NE(text.str().find("static_0_80000010(rdram, ctx);"), std::string::npos);
    // The target is the fifth word, 0x80000000 + 16, in section 0. Comparing the whole list also
    // shows that the address was recorded exactly once.
    EXPECT_EQ(statics[0], std::vector<uint32_t>{0x80000010});

    struct Failure {
        std::vector<uint32_t> code;
        const char* message;
    };
    // In the branch row the target is 0x80000004 - 8 * 4 = 0x7FFFFFE4, which lies before the
    // function. In the jalr row the delay slot changes $a0 after the jump has already read it, a
    // combination the recompiler refuses.
    const Failure failures[] = {
        {{0x0000000F /* sync */, jr(31), nop()}, "Unhandled instruction: sync\n"},
        {{0x40046800 /* mfc0 $a0, $13 */, jr(31), nop()}, "Unhandled cop0 register in mfc0: 13\n"},
        {{jal(0x8F000000), nop(), jr(31), nop()}, "No function found for jal target: 0x8F000000\n"},
        {{beq(4, 5, -8), nop(), jr(31), nop()}, "Unhandled branch in test_function at 0x80000000 to 0x7FFFFFE4\n"},
        {{jalr(4), addiu(4, 4, 8), jr(31), nop()},
         "Unhandled delay slot in test_function at 0x80000000: it writes the jump register\n"},
    };
    for (const Failure& f : failures) {
        const auto out = recompile(one_function_context(0x80000000, f.code));
        EXPECT_FALSE(out.ok) << f.message;
        // A result of 0 from rfind with start 0 means that the output begins with the message, so
        // the specific diagnostic must come before the general one checked next.
        EXPECT_EQ(out.err.rfind(f.message, 0), 0u) << out.err;
        EXPECT_NE(out.err.find("Error in recompiling test_function, clearing output file\n"), std::string::npos);
    }
}

TEST(CGenerator, StubbedAndTraceMode) {
    auto context = one_function_context(0x80000000, {jr(31), nop()});
    context.functions[0].stubbed = true;
    context.trace_mode = true;
    const auto out = recompile(context);
    EXPECT_TRUE(out.ok);
    // The whole text is compared because it is the absence of a body that matters: the jr of the
    // stubbed function must leave no return statement behind.
    EXPECT_EQ(out.text,
              "VRT_FUNC void test_function(uint8_t* rdram, vrt_context* ctx) {\n    uint64_t hi = 0, lo = 0, result = "
              "0;\n    int c1cs = 0;\n    TRACE_ENTRY()\n;}\n");
    // Clearing the flag on the same context brings the body back, and with it the trace call
    // before the return.
    context.functions[0].stubbed = false;
    const auto traced = recompile(context);
    EXPECT_NE(traced.text.find("TRACE_RETURN()\n    return;"), std::string::npos);
}

}  // namespace
