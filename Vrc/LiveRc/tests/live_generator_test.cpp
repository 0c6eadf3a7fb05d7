// Generated functions run on a real guest memory block: branch forms, jump
// tables, calls inside and out of a module, hooks, events, and the exits for
// what is missing.
#include <gtest/gtest.h>

#include <sstream>

#include "Vrc/LiveRc/code_arena.h"
#include "support/live_harness.h"

namespace {

using namespace live_test;
using namespace live_test::mips;

// Returns the first function and does not require it to be the only one; modules with two
// functions pass through here as well. The checks are EXPECT because ASSERT needs a void function,
// so callers must test the result for null before calling it.
vrt_func_t* only_function(const BuiltModule& built) {
    EXPECT_TRUE(built.all_recompiled);
    EXPECT_TRUE(built.module.good);
    return built.module.functions.empty() ? nullptr : built.module.functions[0];
}

// --- branches ---------------------------------------------------------------

struct BranchCase {
    const char* name;
    uint32_t setup;  // runs first (a float compare for bc1t/bc1f)
    // The offset counts from the delay slot: the branch is word 2 and its delay slot word 3, so 3
    // words ahead is word 6, the return.
    uint32_t branch;  // branching 3 words ahead
    // Both values go into a0 and a1 as 64-bit integers and also into f2 and f4 as floats, so one
    // pair serves the integer branches and the float compares.
    int64_t a;
    int64_t b;
    bool taken;
    // A likely branch cancels its delay slot when it is not taken; an ordinary branch runs it
    // either way.
    bool likely;
};

// Compares f2 < f4, that is a < b, and leaves the result in the condition flag for the bc1 forms
// to test.
constexpr uint32_t c_lt_s_f2_f4 = cop1(16, 4, 2, 0, 0x3C);

// The zero rows pin down the boundary between the strict and the non-strict compares. The second
// beq row has equal low halves, 5 and 5 + 2^40, so a comparison of only 32 bits would take the
// branch wrongly.
const BranchCase branch_cases[] = {
    {"beq equal", nop(), beq(a0, a1, 3), 5, 5, true, false},
    {"beq differs only above bit 31", nop(), beq(a0, a1, 3), 5, 5 + (int64_t{1} << 40), false, false},
    {"bne", nop(), bne(a0, a1, 3), 5, 6, true, false},
    {"bne equal", nop(), bne(a0, a1, 3), -1, -1, false, false},
    {"blez negative", nop(), i_type(6, a0, 0, 3), -1, 0, true, false},
    {"blez zero", nop(), i_type(6, a0, 0, 3), 0, 0, true, false},
    {"blez positive", nop(), i_type(6, a0, 0, 3), 1, 0, false, false},
    {"bgtz positive", nop(), i_type(7, a0, 0, 3), 1, 0, true, false},
    {"bgtz most negative", nop(), i_type(7, a0, 0, 3), INT64_MIN, 0, false, false},
    {"bltz", nop(), regimm(a0, 0, 3), -5, 0, true, false},
    {"bltz zero", nop(), regimm(a0, 0, 3), 0, 0, false, false},
    {"bgez zero", nop(), regimm(a0, 1, 3), 0, 0, true, false},
    {"bgez negative", nop(), regimm(a0, 1, 3), -7, 0, false, false},
    {"beql taken", nop(), beql(a0, a1, 3), 9, 9, true, true},
    {"beql not taken", nop(), beql(a0, a1, 3), 9, 8, false, true},
    {"bnel", nop(), i_type(21, a0, a1, 3), 1, 2, true, true},
    {"blezl", nop(), i_type(22, a0, 0, 3), 3, 0, false, true},
    {"bgtzl", nop(), i_type(23, a0, 0, 3), 3, 0, true, true},
    {"bltzl", nop(), regimm(a0, 2, 3), -3, 0, true, true},
    {"bgezl", nop(), regimm(a0, 3, 3), -3, 0, false, true},
    {"bc1t after true compare", c_lt_s_f2_f4, bc1(true, false, 3), 1, 2, true, false},
    {"bc1t after false compare", c_lt_s_f2_f4, bc1(true, false, 3), 2, 1, false, false},
    {"bc1f after false compare", c_lt_s_f2_f4, bc1(false, false, 3), 2, 1, true, false},
    {"bc1tl after false compare", c_lt_s_f2_f4, bc1(true, true, 3), 2, 1, false, true},
    {"bc1fl after true compare", c_lt_s_f2_f4, bc1(false, true, 3), 1, 2, false, true},
};

TEST(LiveBranches, EveryFormTakesItsBranchExactlyWhenItsConditionHolds) {
    for (const BranchCase& c : branch_cases) {
        SCOPED_TRACE(c.name);
        // v0 = 1; branch to the return; delay: v1++; v0 = 2 on the fall-through path.
        const auto context = one_function_context(
            0x80001000, {c.setup, addiu(v0, 0, 1), c.branch, addiu(v1, v1, 1), addiu(v0, 0, 2), nop(), jr_ra(), nop()});
        const BuiltModule built = build_module(context, recording_bindings());
        vrt_func_t* f = only_function(built);
        ASSERT_NE(f, nullptr);
        GuestMachine machine;
        gpr(machine.ctx(), a0) = static_cast<uint64_t>(c.a);
        gpr(machine.ctx(), a1) = static_cast<uint64_t>(c.b);
        fpr(machine.ctx(), 2).fl = static_cast<float>(c.a);
        fpr(machine.ctx(), 4).fl = static_cast<float>(c.b);
        machine.call(f);
        // v0 tells which path ran: a taken branch skips the instruction that would turn 1 into 2.
        EXPECT_EQ(machine.ctx().r2, c.taken ? 1u : 2u);
        // v1 starts at zero and counts runs of the delay slot, so it stays zero just for a likely
        // branch that falls through.
        EXPECT_EQ(machine.ctx().r3, c.likely && !c.taken ? 0u : 1u) << "delay slot";
    }
}

// --- jump tables ------------------------------------------------------------

// A function at vram (0x8000xxxx, low half below 0x7F00) whose a0 is a byte
// offset into its three-entry table at vram + 0x3C.
std::vector<uint32_t> switch_code(uint32_t vram = 0x80002000) {
    // Fifteen words make 0x3C bytes, so the table follows directly behind the code. The jr is at
    // +0x10 and the three arms are at +0x18, +0x24 and +0x30. The low half must stay below 0x7F00
    // so that the addiu immediate, table offset included, does not turn negative and pull the
    // address down by 0x10000.
    return {lui(t0, 0x8000), addiu(t0, t0, static_cast<int32_t>((vram & 0xFFFF) + 0x3C)), addu(t1, a0, t0),
            lw(t2, 0, t1), jr(t2), nop(), addiu(v0, 0, 10), jr_ra(), nop(), addiu(v0, 0, 11), jr_ra(), nop(),
            addiu(v0, 0, 12), jr_ra(), nop()};
}
// Gives the guest addresses of the arms that return 10, 11 and 12, in that order, so byte offset
// 0, 4 or 8 selects them.
std::vector<uint32_t> switch_table_of(uint32_t vram) { return {vram + 0x18, vram + 0x24, vram + 0x30}; }
const std::vector<uint32_t> switch_table = switch_table_of(0x80002000);

struct SwitchCase {
    int64_t offset;
    uint64_t result;
};

TEST(LiveSwitch, DispatchesEveryEntryAndMasksAnOffsetInsideAnEntry) {
    const auto context = one_function_context(0x80002000, switch_code(), switch_table);
    const BuiltModule built = build_module(context, recording_bindings());
    vrt_func_t* f = only_function(built);
    ASSERT_NE(f, nullptr);
    // The test puts no table into guest memory: the entries come from the words passed along with
    // the function, and the module is expected to hold one table for the single jr.
    ASSERT_EQ(built.module.jump_tables.size(), 1u);
    // Offsets 5 and 11 point inside entries 1 and 2: they take the whole entry.
    for (const SwitchCase c : {SwitchCase{0, 10}, {4, 11}, {8, 12}, {5, 11}, {11, 12}}) {
        GuestMachine machine;
        gpr(machine.ctx(), a0) = static_cast<uint64_t>(c.offset);
        machine.call(f);
        EXPECT_EQ(machine.ctx().r2, c.result) << "offset " << c.offset;
    }
}

TEST(LiveSwitchDeathTest, IndexPastOrBelowTheTableLeavesThroughTheSwitchError) {
    const auto context = one_function_context(0x80002000, switch_code(), switch_table);
    const BuiltModule built = build_module(context, recording_bindings());
    vrt_func_t* f = only_function(built);
    ASSERT_NE(f, nullptr);
    // The table has 3 entries of 4 bytes, so 12 is the first offset past its end and -4 the last
    // one before its start; 0x10000 lies far outside.
    for (int64_t offset : {int64_t{12}, int64_t{-4}, int64_t{0x10000}}) {
        // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test
        // program. The message names the address of the jr, 0x80002000 + 0x10, and that of the
        // table, + 0x3C.
        EXPECT_EXIT(
            {
                GuestMachine machine;
                gpr(machine.ctx(), a0) = static_cast<uint64_t>(offset);
                machine.call(f);
            },
            testing::ExitedWithCode(3),
            "Switch-case out of bounds in test_function at 0x80002010 for jump table at 0x8000203C")
            << offset;
    }
}

TEST(LiveSwitchDeathTest, EachSwitchErrorNamesItsOwnFunction) {
    auto context = one_function_context(0x80002000, switch_code(), switch_table);
    // The first function takes 15 code words and 3 table words, 0x48 bytes, so the second starts
    // at 0x80002048 right behind it.
    std::vector<uint32_t> second = switch_code(0x80002048);
    for (uint32_t entry : switch_table_of(0x80002048)) second.push_back(entry);
    add_function(context, 0x80002048, second, "second_switch");
    // The table words were needed to lay out the section; once that is done the function is cut
    // back to its 15 instructions, or the addresses would be recompiled as code.
    context.functions[1].words.resize(15);  // the table is data, not code
    context.sections[0].size = 0x90;
    const BuiltModule built = build_module(context, recording_bindings());
    ASSERT_TRUE(built.module.good);
    EXPECT_EQ(built.module.jump_tables.size(), 2u);
    // Two tables and two literals are expected, so that each switch can report its own function
    // name and not that of its neighbour.
    EXPECT_EQ(built.module.string_literals.size(), 2u);
    vrt_func_t* f = built.module.functions[1];
    // Before the failing case a valid offset shows that the second function uses its own table:
    // offset 4 selects its second arm.
    GuestMachine ok;
    ok.ctx().r4 = 4;
    ok.call(f);
    EXPECT_EQ(ok.ctx().r2, 11u);
    // The expected addresses are those of the second function: 0x80002048 + 0x10 for the jr and
    // 0x80002048 + 0x3C for the table.
    EXPECT_EXIT(
        {
            GuestMachine machine;
            machine.ctx().r4 = 12;
            machine.call(f);
        },
        testing::ExitedWithCode(3), "Switch-case out of bounds in second_switch at 0x80002058 for jump table at 0x80002084");
}

TEST(LiveSwitch, RelocatedTableFollowsTheSectionsLoadAddress) {
    auto context = one_function_context(0x80002000, switch_code(), switch_table);
    context.sections[0].relocatable = true;
    // Types 5 and 6 are the MIPS HI16 and LO16 relocations; they mark the lui and addiu that
    // together form the table's address at section offset 0x3C.
    context.sections[0].relocs = {{0x80002000, 0x3C, 0, 0, 5, false}, {0x80002004, 0x3C, 0, 0, 6, false}};
    // The table then lies at 0x8040F03C. addiu sign-extends 0xF03C to -0xFC4, so the lui half must
    // be rounded up to 0x8041 to compensate; simply taking the upper 16 bits would end 0x10000 too
    // low.
    section_table()[0] = static_cast<int32_t>(0x8040F000u);  // bit 15 of the low part is set
    const BuiltModule built = build_module(context, recording_bindings());
    vrt_func_t* f = only_function(built);
    ASSERT_NE(f, nullptr);
    GuestMachine machine;
    gpr(machine.ctx(), a0) = 8;
    machine.call(f);
    EXPECT_EQ(machine.ctx().r2, 12u);
    EXPECT_EQ(machine.ctx().r8, 0xFFFFFFFF8040F03Cull);  // the relocated lui/addiu pair
    // The section table is shared by the tests, so the load address is cleared again for those
    // that follow.
    section_table()[0] = 0;
}

// --- calls --------------------------------------------------------------------

TEST(LiveCalls, DirectCallBetweenFunctionsOfOneModule) {
    // The jal targets the word right after these five, 0x14 bytes in. Its delay slot sets a0 to 21
    // before the callee runs, so the callee returns 42 and the caller adds 1 for 43. The call also
    // goes forward, to a function generated after its caller.
    auto context = one_function_context(0x80003000, {jal(0x80003014), addiu(a0, 0, 21), addiu(v0, v0, 1), jr_ra(), nop()});
    add_function(context, 0x80003014, {addu(v0, a0, a0), jr_ra(), nop()}, "double_it");
    context.sections[0].size = 0x20;
    const BuiltModule built = build_module(context, recording_bindings());
    vrt_func_t* f = only_function(built);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(built.module.functions.size(), 2u);
    GuestMachine machine;
    machine.call(f);
    EXPECT_EQ(machine.ctx().r2, 43u);
}

// A linking branch's block is a call, after which both ways go on past the
// delay slot: a register the branch compares in its low half (a fresh
// 32-bit sum) must be whole again for the 64-bit add after it, either way.
TEST(LiveCalls, LinkingBranchCallsOnlyWhenTakenAndBothWaysGoOn) {
    struct Case {
        int64_t a0;
        uint64_t v0;
    };
    // a0 + 1, doubled by the callee when not negative, plus (daddu) a0 + 1 again.
    const Case cases[] = {{20, 63}, {-5, static_cast<uint64_t>(-4)}, {0x7FFFFFFF, 0xFFFFFFFF80000000ull}};
    for (const Case& c : cases) {
        // regimm with 17 is bgezal. Its target lies 4 words past the delay slot at word 2, which
        // is word 6, or 0x80003118, where the callee begins.
        auto context = one_function_context(
            0x80003100,
            {addiu(a0, a0, 1), regimm(a0, 17, 4), addiu(v1, 0, 5), special(v0, a0, v0, 0, 0x2D), jr_ra(), nop()});
        add_function(context, 0x80003118, {addu(v0, a0, a0), jr_ra(), nop()}, "double_it");
        context.sections[0].size = 0x24;
        const BuiltModule built = build_module(context, recording_bindings());
        vrt_func_t* f = only_function(built);
        ASSERT_NE(f, nullptr);
        GuestMachine machine;
        machine.ctx().r4 = static_cast<uint64_t>(c.a0);
        machine.call(f);
        EXPECT_EQ(machine.ctx().r2, c.v0) << c.a0;
        // The delay slot of this branch runs whether or not the call is made.
        EXPECT_EQ(machine.ctx().r3, 5u) << c.a0;
    }
}

TEST(LiveCalls, CallToAFunctionNeverBegunMakesTheModuleNotGood) {
    Vrc::SymbolContext context;
    Vrc::LiveGenerator generator(8, recording_bindings());
    generator.gen_function_begin("caller", 5);
    // Function 7 gets called but is not begun before the module is finished. A call to a function
    // that comes later is legal, so the gap can only be judged at the end, in finish_module.
    generator.gen_call_function(context, 7);
    generator.gen_return(context, 5);
    generator.gen_function_end();
    const Vrc::LiveCodeModule module = generator.finish_module();
    EXPECT_FALSE(module.good);
    // After this failed finish the compiler is still there; a successful finish lets go of it, as
    // the test of a finished generator below checks.
    EXPECT_TRUE(generator.has_compiler());
}

TEST(LiveCalls, CallByRegisterLooksTheTargetUp) {
    const auto context = one_function_context(0x80003800, {jalr(t9), nop(), jr_ra(), nop()});
    const BuiltModule built = build_module(context, recording_bindings());
    vrt_func_t* f = only_function(built);
    ASSERT_NE(f, nullptr);
    // The record is shared by the tests, so lookups left by earlier ones are cleared before the
    // vector is compared.
    record().reset();
    GuestMachine machine;
    // The register holds the sign-extended address, while the lookup must receive just its low 32
    // bits.
    machine.ctx().r25 = 0xFFFFFFFF80123450ull;
    machine.call(f);
    // The guest code here does not write v0, so this value must come from the function the lookup
    // handed out.
    EXPECT_EQ(machine.ctx().r2, 0x600Du);
    EXPECT_EQ(record().get_function_calls, std::vector<uint32_t>{0x80123450});
}

// The three targets add to different decimal places, so one sum shows which of them ran and how
// often.
void add_one(uint8_t*, vrt_context* ctx) { ctx->r2 += 1; }
void add_hundred(uint8_t*, vrt_context* ctx) { ctx->r2 += 100; }
void add_ten_thousand(uint8_t*, vrt_context* ctx) { ctx->r2 += 10000; }

// Three calls to import 0 and one into base-game section 2 at offset 0x40.
Vrc::SymbolContext outside_calls_context() {
    auto context = one_function_context(
        0x80004000, {jal(0), nop(), jal(0), nop(), jal(0), nop(), jal(0), nop(), jr_ra(), nop()});
    const uint16_t import = Vrc::section_import;
    // The relocations, not the zero targets in the jal words, decide where each call goes. The
    // third field is the index of the import, and the section field tells an import from a real
    // section.
    context.sections[0].relocs = {{0x80004000, 0, 0, import, 4, true},
                                  {0x80004008, 0, 0, import, 4, true},
                                  {0x80004010, 0x40, 0, 2, 4, true},
                                  {0x80004018, 0, 0, import, 4, true}};
    return context;
}

TEST(LiveCalls, ImportsAreRewrittenAtEveryCallSiteAndCanBeRebound) {
    const BuiltModule built = build_module(outside_calls_context(), recording_bindings());
    ASSERT_TRUE(built.module.good);
    // Binding changes the module, so it is moved out of the const build result first.
    Vrc::LiveCodeModule module = std::move(const_cast<BuiltModule&>(built).module);
    // Every call site of an import is recorded separately, while a call into another section is
    // recorded with its section and offset.
    EXPECT_EQ(module.import_jumps.size(), 3u);
    ASSERT_EQ(module.reference_jump_count(), 1u);
    EXPECT_EQ(module.reference_jump_target(0).section_index, 2);
    EXPECT_EQ(module.reference_jump_target(0).section_offset, 0x40u);
    module.bind_import(0, &add_one);
    module.bind_import(9, &add_hundred);  // no call site: nothing happens
    module.bind_reference_jump(0, &add_ten_thousand);
    GuestMachine machine;
    machine.call(module.functions[0]);
    // Three calls through import 0 add 1 each and the reference jump adds 10000.
    EXPECT_EQ(machine.ctx().r2, 10003u);
    module.bind_import(0, &add_hundred);
    machine.call(module.functions[0]);
    // The machine is reused without clearing r2, so the second run adds 3 * 100 + 10000 on top of
    // the first. That the new target is reached shows that call sites can be rewritten after they
    // have run.
    EXPECT_EQ(machine.ctx().r2, 10003u + 10300u);
}

TEST(LiveCallsDeathTest, UnboundCallSitesNameWhatIsMissing) {
    const BuiltModule built = build_module(outside_calls_context(), recording_bindings());
    ASSERT_TRUE(built.module.good);
    vrt_func_t* f = built.module.functions[0];
    // Nothing is bound yet, so the first call site reached, an import, is the one reported.
    EXPECT_EXIT(
        {
            GuestMachine machine;
            machine.call(f);
        },
        testing::ExitedWithCode(EXIT_FAILURE), "Call to import 0, which was never bound");
    auto& module = const_cast<Vrc::LiveCodeModule&>(built.module);
    // The import is bound in the parent process, and the child of the next check inherits it. Both
    // import calls that come first now succeed and execution gets as far as the third site, the
    // reference jump. f stays valid because sites are rewritten in place.
    module.bind_import(0, &add_one);
    EXPECT_EXIT(
        {
            GuestMachine machine;
            machine.call(f);
        },
        testing::ExitedWithCode(EXIT_FAILURE), "Call to section 2 offset 0x00000040, which was never bound");
}

TEST(LiveCallsDeathTest, BindingIndicesAreChecked) {
    const BuiltModule built = build_module(outside_calls_context(), recording_bindings());
    auto& module = const_cast<Vrc::LiveCodeModule&>(built.module);
    // There is one reference jump, so 1 is the first index out of range. Unlike bind_import, which
    // ignores an index without call sites, these functions stop the program.
    EXPECT_DEATH(module.reference_jump_target(1), "i < reference_jumps.size");
    EXPECT_DEATH(module.bind_reference_jump(7, &add_one), "i < reference_jumps.size");
}

TEST(LiveCallsDeathTest, SyscallWithoutHandlerReportsItsAddress) {
    const auto context = one_function_context(0x80005000, {syscall(), nop(), jr_ra(), nop()});
    const BuiltModule built = build_module(context, recording_bindings());
    vrt_func_t* f = only_function(built);
    ASSERT_NE(f, nullptr);
    // With no handler set, the call must end the process and name the guest address of the
    // syscall, here the first word of the function.
    EXPECT_EXIT(
        {
            GuestMachine machine;
            machine.call(f);
        },
        testing::ExitedWithCode(EXIT_FAILURE), "Syscall at 0x80005000, but no syscall handler is set");
}

// Records the value bound to the stub and hands rdram back through r2, so a test can check both
// the bound value and the arguments that the caller passed.
void record_stub(uint8_t* rdram, vrt_context* ctx, uintptr_t value) {
    record().stub_values.push_back(value);
    ctx->r2 = reinterpret_cast<uintptr_t>(rdram);
}

// Stubs share blocks: a few hundred take a few pages, and adding one never
// stops those before it from running.
TEST(LiveCalls, BoundCallStubsPassTheirValuesAndTheCallersArguments) {
    record().reset();
    // Taken before the first stub exists, so that the later differences count just the memory the
    // stubs use.
    const size_t in_use_before = Vrc::code_arena::bytes_in_use();
    Vrc::BoundCallStubs stubs;
    std::vector<uintptr_t> values;
    for (uintptr_t i = 0; i < 300; ++i) {
        // All the values share their low 32 bits and differ from bit 40 up, so a stub that kept
        // only half of its value would be caught by the comparison at the end.
        values.push_back(0xDEADBEEFCAFEull + (i << 40));
        ASSERT_NE(stubs.add(&record_stub, values.back()), nullptr);
    }
    // Three pages are 12288 bytes for 300 stubs, about 40 bytes each; a page of its own for every
    // stub would take a hundred times as much.
    EXPECT_LE(Vrc::code_arena::bytes_in_use() - in_use_before, size_t{3} * 4096);
    GuestMachine machine;
    // The stubs are called only after all of them have been added, so those in blocks that were
    // written to again later must still be executable.
    for (size_t i = 0; i < stubs.size(); ++i) {
        machine.ctx().r2 = 0;
        stubs.entry(i)(machine.rdram(), &machine.ctx());
        EXPECT_EQ(machine.ctx().r2, reinterpret_cast<uintptr_t>(machine.rdram()));
    }
    EXPECT_EQ(record().stub_values, values);
    stubs.clear();
    // clear() must give back every byte the stubs took, which also makes their entries unusable
    // from here on.
    EXPECT_EQ(Vrc::code_arena::bytes_in_use(), in_use_before);
}

// --- hooks and events -------------------------------------------------------

TEST(LiveHooks, EntryAndReturnHooksCallTheTriggerWithTheirSlots) {
    auto context = one_function_context(0x80006000, {addiu(a0, 0, 3), jr_ra(), nop()});
    add_function(context, 0x8000600C, {addiu(a0, 0, 4), jr_ra(), nop()}, "plain");
    context.sections[0].size = 0x18;
    auto bindings = recording_bindings();
    // Each pair holds a function index and the slot passed to the trigger; function 1 has no pair
    // and must run without a trigger call.
    bindings.entry_hooks = {{0, 5}};
    bindings.return_hooks = {{0, 7}};
    const BuiltModule built = build_module(context, bindings);
    ASSERT_TRUE(built.module.good);
    record().reset();
    GuestMachine machine;
    machine.ctx().r4 = 9;
    machine.call(built.module.functions[0]);
    EXPECT_EQ(record().hook_slots, (std::vector<size_t>{5, 7}));
    // The recorded a0 values show when the hooks run: the entry hook sees the caller's 9, the
    // return hook the 3 that the body has set.
    EXPECT_EQ(record().hook_a0, (std::vector<uint64_t>{9, 3}));
    machine.call(built.module.functions[1]);
    // The record is not reset between the two calls, so a size still at 2 means the second
    // function added nothing.
    EXPECT_EQ(record().hook_slots.size(), 2u) << "a function without hooks calls none";
}

TEST(LiveHooks, EventIndexIsOffsetByTheModulesBase) {
    auto context = one_function_context(0x80006800, {jal(0), nop(), jr_ra(), nop()});
    // The relocation carries the module's own event index, 2; with the base index 10 the trigger
    // must receive 12.
    context.sections[0].relocs = {{0x80006800, 0, 2, Vrc::section_event, 4, true}};
    auto bindings = recording_bindings();
    bindings.base_event_index = 10;
    const BuiltModule built = build_module(context, bindings);
    vrt_func_t* f = only_function(built);
    ASSERT_NE(f, nullptr);
    record().reset();
    GuestMachine machine;
    machine.call(f);
    EXPECT_EQ(record().events, std::vector<uint32_t>{12});
}

// --- function shape -----------------------------------------------------------

TEST(LiveFunctions, StubbedOrUnterminatedFunctionsReturnInsteadOfRunningOn) {
    for (bool stubbed : {true, false}) {
        SCOPED_TRACE(stubbed ? "stubbed" : "no final return");
        auto context = one_function_context(0x80007000, {addiu(v0, 0, 5)});
        context.functions[0].stubbed = stubbed;
        // The next function follows directly in memory and would set v0 to 99, so running on past
        // the end shows up in the result.
        add_function(context, 0x80007004, {addiu(v0, 0, 99), jr_ra(), nop()}, "next");
        context.sections[0].size = 0x10;
        const BuiltModule built = build_module(context, recording_bindings());
        ASSERT_TRUE(built.module.good);
        GuestMachine machine;
        machine.call(built.module.functions[0]);
        // A stubbed function returns without running its body, so v0 keeps its initial 0; the
        // unterminated one runs its single instruction and then returns.
        EXPECT_EQ(machine.ctx().r2, stubbed ? 0u : 5u);
    }
}

TEST(LiveFunctions, HiLoAndConditionStartAtZeroInEveryFunction) {
    // f0 fills hi, lo and the condition, then calls f1, which reads them.
    const uint32_t mult = special(a0, a1, 0, 0, 0x18);
    // Comparing f2 with itself, zero in a new machine, makes the condition true, so the callee
    // would see a set flag if it were passed on.
    const uint32_t c_eq_s = cop1(16, 2, 2, 0, 0x32);
    auto context = one_function_context(
        0x80008000, {mult, c_eq_s, jal(0x8000801C), nop(), jr_ra(), nop(), nop()});
    add_function(context, 0x8000801C,
                 {special(0, 0, v0, 0, 0x10), special(0, 0, v1, 0, 0x12), bc1(true, false, 2), nop(),
                  addiu(t0, 0, 1), jr_ra(), nop()},
                 "reader");
    context.sections[0].size = 0x40;
    const BuiltModule built = build_module(context, recording_bindings());
    ASSERT_TRUE(built.module.good);
    GuestMachine machine;
    // The product is 31621525200, which is above 2^32, so both hi (7) and lo are nonzero in the
    // caller, and zeros in the callee cannot come about by chance.
    machine.ctx().r4 = 0x12345;
    machine.ctx().r5 = 0x67890;
    machine.call(built.module.functions[0]);
    EXPECT_EQ(machine.ctx().r2, 0u) << "hi";
    EXPECT_EQ(machine.ctx().r3, 0u) << "lo";
    // The bc1t in the reader skips the instruction that sets t0, so 1 here means the condition was
    // false on entry.
    EXPECT_EQ(machine.ctx().r8, 1u) << "condition";
}

TEST(LiveFunctions, AFunctionThatFailsToRecompileFailsTheModule) {
    auto context = one_function_context(0x80009000, {addiu(v0, 0, 1), jr_ra(), nop()});
    add_function(context, 0x8000900C, {special(0, 0, 0, 0, 0x0F) /* sync */, jr_ra(), nop()}, "unhandled");
    context.sections[0].size = 0x18;
    // The recompiler's complaint about the instruction is expected and kept out of the test
    // output.
    testing::internal::CaptureStderr();
    const BuiltModule built = build_module(context, recording_bindings());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(built.all_recompiled);
    // One function that fails spoils the whole module, the good one before it included, and no
    // code is handed out.
    EXPECT_FALSE(built.module.good);
    EXPECT_EQ(built.module.code, nullptr);
}

TEST(LiveFunctions, FinishedGeneratorHasNoCompilerAndModulesMove) {
    const auto context = one_function_context(0x8000A000, {addiu(v0, 0, 1), jr_ra(), nop()});
    Vrc::LiveGenerator generator(1, recording_bindings());
    std::ostringstream scratch;
    ASSERT_TRUE(Vrc::live_recompile_one_function(generator, context, 0, scratch, {}, true));
    Vrc::LiveCodeModule first = generator.finish_module();
    EXPECT_TRUE(first.good);
    // Finishing gives up the compiler, which is not a failure: the two states are reported
    // separately.
    EXPECT_FALSE(generator.has_compiler());
    EXPECT_FALSE(generator.has_failed());
    EXPECT_TRUE(first.string_literals.empty());
    EXPECT_TRUE(first.jump_tables.empty());
    // The move hands over the code block and leaves the source with a null pointer; the function
    // pointers in the new module must still lead to the same code.
    Vrc::LiveCodeModule second = std::move(first);
    EXPECT_EQ(first.code, nullptr);
    GuestMachine machine;
    machine.call(second.functions[0]);
    EXPECT_EQ(machine.ctx().r2, 1u);
}

// Labels at the function's own words sit in slots; any other key (before or
// past the words, unaligned, above 32 bits, or before any function started)
// goes to the map. Either way the first definition stays.
TEST(LiveFunctions, LabelsOfEveryKeyKeepTheirFirstDefinition) {
    Vrc::FunctionLabels labels;
    // Added before start(), so this goes in by the general route. start() then forgets it, which
    // the first find in the loop relies on when it expects no label for the same key.
    labels.add(0x80001000, 7);
    EXPECT_EQ(labels.find(0x80001000), 7u);
    // Four words from 0x80001000 give slots for the keys up to 0x8000100C. The list below takes
    // both ends of that range, its neighbours on either side, and keys that fit no slot.
    labels.start(0x80001000, 4);
    const uint64_t keys[] = {0x80001000, 0x8000100C, 0x80000FFC, 0x80001010, 0x80001002, uint64_t{1} << 32 | 4};
    for (size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(labels.find(keys[i]), Vrc::no_label);
        labels.add(keys[i], static_cast<Vrc::LabelId>(i));
        // The second definition must be ignored: the lookup after it still finds i, not 100.
        labels.add(keys[i], 100);
        EXPECT_EQ(labels.find(keys[i]), i);
    }
    // This word lies inside the range but got no label, so an unused slot must read as empty.
    EXPECT_EQ(labels.find(0x80001004), Vrc::no_label);
    labels.clear();
    // Clearing has to empty the slots and the map alike, so every key is tried again.
    for (const uint64_t key : keys) EXPECT_EQ(labels.find(key), Vrc::no_label);
}

}  // namespace
