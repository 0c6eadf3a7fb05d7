// The function recompiler's control flow seen through a generator that only
// records the operations it is asked for (comments left out).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>

#include "Vrc/src/recompilation.h"
#include "support/encode.h"

namespace {

using namespace vrc_test::mips;

// Every logging override appends one short entry, so the order of the log is the order in which
// the recompiler asked for operations. Most operands are dropped, which keeps the expected logs
// down to control flow.
class RecordingGenerator final : public Vrc::Generator {
public:
    std::vector<std::string> log;

    void gen_binary_op(const Vrc::BinaryOperation&, const Vrc::InstructionOperands& o) override {
        // The immediate serves as a tag that tells the instructions of a test apart, mainly to
        // follow copies of a delay slot. It is printed as raw 16 bits, so -1 appears as FFFF.
        log.push_back(fmt::format("binary {:X}", o.imm16));
    }
    void gen_unary_op(const Vrc::UnaryOperation&, const Vrc::InstructionOperands&) override { log.push_back("unary"); }
    void gen_store_op(const Vrc::StoreOperation&, const Vrc::InstructionOperands&) override { log.push_back("store"); }
    void gen_function_begin(const std::string& name, size_t) override { log.push_back("begin " + name); }
    void gen_function_end() override { log.push_back("end"); }
    void gen_call_by_address(uint32_t vram) override { log.push_back(fmt::format("call 0x{:08X}", vram)); }
    void gen_call_by_register(int gpr) override { log.push_back(fmt::format("call r{}", gpr)); }
    void gen_call_reference_symbol(const Vrc::SymbolContext&, uint16_t, size_t, uint32_t) override {
        log.push_back("call reference");
    }
    void gen_call_function(const Vrc::SymbolContext& context, size_t index) override {
        log.push_back("call " + context.functions[index].name);
    }
    void gen_call_named(const std::string& name) override { log.push_back("call " + name); }
    void gen_goto(const std::string& label) override { log.push_back("goto " + label); }
    void gen_label(const std::string& label) override { log.push_back(label + ":"); }
    void gen_jump_addend(const Vrc::JumpTable&, int) override { log.push_back("addend"); }
    void gen_branch_open(const Vrc::BranchCondition&, const Vrc::InstructionOperands&) override { log.push_back("if"); }
    void gen_branch_close() override { log.push_back("}"); }
    void gen_switch_open(const Vrc::SymbolContext&, const Vrc::JumpTable&, int) override { log.push_back("switch"); }
    void gen_switch_case(int index, const std::string& label) override {
        log.push_back(fmt::format("case {} {}", index, label));
    }
    void gen_switch_error(uint32_t, uint32_t) override { log.push_back("switch error"); }
    void gen_switch_close() override { log.push_back("}"); }
    void gen_return(const Vrc::SymbolContext&, size_t) override { log.push_back("return"); }
    // The two check hooks stay silent, so the expected logs do not depend on when checks are
    // requested.
    void gen_check_fpu_mode(int) override {}
    void gen_check_nan(int, bool) override {}
    void gen_cop0_status_read(int) override { log.push_back("cop0 read"); }
    void gen_cop0_status_write(int) override { log.push_back("cop0 write"); }
    void gen_fpu_control_read(int) override { log.push_back("fcr read"); }
    void gen_fpu_control_write(int) override { log.push_back("fcr write"); }
    void gen_mul_div(Vrc::InstrId, int, int) override { log.push_back("muldiv"); }
    void gen_syscall(uint32_t) override { log.push_back("syscall"); }
    void gen_break(uint32_t) override { log.push_back("break"); }
    void gen_pause_self() override { log.push_back("pause self"); }
    void gen_trigger_event(uint32_t) override { log.push_back("event"); }
    void gen_comment(const std::string&) override {}
};

struct Recorded {
    bool ok;
    std::vector<std::string> log;
    std::string errors;
};

// Recompiles one function and returns its log with whatever was written to stderr. Stdout is
// captured only to keep it out of the test output and is then thrown away.
Recorded record(const Vrc::SymbolContext& context, size_t index = 0) {
    RecordingGenerator generator;
    std::ostringstream text;
    // One list per section, so that the function's section index is valid here.
    std::vector<std::vector<uint32_t>> statics(context.sections.size());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const bool ok = Vrc::recompile_function_body(generator, context, index, text, statics, false);
    testing::internal::GetCapturedStdout();
    // Ends the stderr capture as well, which must happen before the next call can start a new one.
    return {ok, generator.log, testing::internal::GetCapturedStderr()};
}

using Log = std::vector<std::string>;
constexpr uint32_t base = 0x80000000;

TEST(RecordingGenerator, ControlFlowShapes) {
    Vrc::disable_pseudo_instructions();
    struct Case {
        const char* what;
        std::vector<uint32_t> code;
        Log expected;
    };
    // Branch targets count from the delay slot: beql at 0x80000000 with offset 2 goes to
    // 0x80000004 + 8 = 0x8000000C, and bne at 0x80000004 with offset -2 returns to 0x80000000. A
    // taken branch runs its own copy of the delay slot inside the "if", so the same "binary" entry
    // can appear twice. A nop leaves no entry.
    const std::vector<Case> cases = {
        {"a likely branch skips the sequential copy of its delay slot",
         {beql(4, 5, 2), addiu(2, 2, 1), addiu(3, 3, 1), jr(31), nop()},
         {"begin test_function", "if", "binary 1", "goto L_8000000C", "}", "goto skip_0", "binary 1", "skip_0:",
          "binary 1", "L_8000000C:", "return", "end"}},
        {"a linking branch calls, then jumps past the sequential delay slot",
         {bgezal(4, 3), addiu(2, 2, 7), jr(31), nop()},
         {"begin test_function", "if", "binary 7", "call callee", "goto after_0", "}", "binary 7", "after_0:",
          "return", "end"}},
        {"a jump to itself pauses",
         {j(base), nop()},
         {"begin test_function", "L_80000000:", "pause self", "end"}},
        {"a backward branch gets one label at its target",
         {addiu(2, 2, -1), bne(2, 0, -2), nop(), jr(31), nop()},
         {"begin test_function", "L_80000000:", "binary FFFF", "if", "goto L_80000000", "}", "return", "end"}},
        {"jalr calls through the register after its delay slot, then links",
         {jalr(25), addiu(4, 0, 1), jr(31), nop()},
         {"begin test_function", "binary 1", "call r25", "goto after_0", "binary 1", "after_0:", "return", "end"}},
    };
    for (const Case& c : cases) {
        Vrc::SymbolContext context = one_function_context(base, c.code);
        // The callee is added only when the description contains "linking", so rewording that case
        // would remove the function it calls. bgezal with offset 3 reaches 0x80000004 + 12 =
        // 0x80000010, exactly where the callee starts.
        if (std::string(c.what).find("linking") != std::string::npos) {
            add_function(context, base + 0x10, {jr(31), nop()}, "callee");
        }
        const Recorded result = record(context);
        ASSERT_TRUE(result.ok) << c.what << "\n" << result.errors;
        EXPECT_EQ(result.log, c.expected) << c.what;
    }
}

TEST(RecordingGenerator, TailCallsAndRefusedTargets) {
    Vrc::disable_pseudo_instructions();
    // j to another function is a tail call: call, then return.
    Vrc::SymbolContext tail = one_function_context(base, {j(base + 0x100), nop()});
    // The jump target has to be the start of a known function. Without this one the j would be
    // refused as an unhandled branch, as in the cases below.
    add_function(tail, base + 0x100, {jr(31), nop()}, "other");
    const Recorded tail_result = record(tail);
    ASSERT_TRUE(tail_result.ok) << tail_result.errors;
    EXPECT_EQ(tail_result.log, (Log{"begin test_function", "call other", "return", "end"}));

    struct Refused {
        const char* what;
        std::vector<uint32_t> code;
        const char* message;
    };
    // The beq goes to 0x80000004 + 0x100 = 0x80000104, beyond its four instructions and not the
    // start of any function. The delay slot of jalr and jr is emitted before the jump reads its
    // register, so a slot that writes register 25 would change the target; such code is refused.
    // The last case encodes jalr by hand to link to register 30.
    const std::vector<Refused> refused = {
        {"a branch out of the function to no function", {beq(4, 0, 0x40), nop(), jr(31), nop()}, "Unhandled branch"},
        {"a j out of the function to no function", {j(base + 0x400), nop()}, "Unhandled branch"},
        {"a delay slot writing the jalr register", {jalr(25), addiu(25, 25, 4), jr(31), nop()}, "writes the jump register"},
        {"a delay slot writing the jr register", {jr(25), lw(25, 0, 29)}, "writes the jump register"},
        {"jalr linking to a register other than ra", {r_type(25, 0, 30, 0, 9), nop(), jr(31), nop()},
         "Invalid return address reg for jalr"},
    };
    for (const Refused& c : refused) {
        // The context holds just the one function, so no target outside it can be resolved to a
        // call.
        const Recorded result = record(one_function_context(base, c.code));
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << c.what << ": " << result.errors;
        // Besides the specific reason, the errors must name the function that failed.
        EXPECT_NE(result.errors.find("Error in recompiling test_function"), std::string::npos) << c.what;
    }
}

}  // namespace
