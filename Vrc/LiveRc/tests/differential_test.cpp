// Three-way differential tests: the reference interpreter, the C generator's
// text built with the host compiler, and the live generator's native code run
// the same programs from the same state, in both FPU register modes, and must
// agree on every register (FPRs as raw bits) and on guest memory.
#include <gtest/gtest.h>

#include <climits>
#include <limits>

#include <dlfcn.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "Vrc/LiveRc/live_generator.h"
#include "Vrc/src/cgenerator.h"
#include "support/kernel_image.h"
#include "support/live_harness.h"
#include "support/mips_interpreter.h"
#include "support/random_programs.h"
#include "support/tools.h"
#include "testing/build_paths.h"

namespace {

using namespace live_test;
using namespace live_test::mips;

// Where the C text is meant to differ from the live code; programs using
// these are compared between the interpreter and the live code only.
//  - mov.s copies the whole 8-byte slot in live code, only the single in C;
//  - lwr keeps the register's upper half unless it loads the whole word,
//    where the C helper always sign-extends the merged word;
//  - a float operation with two NaN inputs returns the first in live code
//    (as x86 does), while C leaves the choice to its compiler (gcc -O0 takes
//    the second of a + b); such runs are found by the interpreter.
const Vrc::InstrId intended_c_differences[] = {Vrc::InstrId::cpu_mov_s, Vrc::InstrId::cpu_lwr};

bool c_comparable(const std::vector<uint32_t>& words) {
    for (Vrc::InstrId id : intended_c_differences) {
        if (program_uses(words, id)) return false;
    }
    return true;
}

class SharedLibrary {
public:
    explicit SharedLibrary(const std::filesystem::path& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~SharedLibrary() {
        if (handle_) dlclose(handle_);
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    vrt_func_t* function(const std::string& name) const {
        return handle_ ? reinterpret_cast<vrt_func_t*>(dlsym(handle_, name.c_str())) : nullptr;
    }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    void* handle_;
};

constexpr uint32_t programs_vram = 0x80010000;

// Every program becomes one function of one section, in order, from
// programs_vram on.
Vrc::SymbolContext programs_context(const std::vector<std::vector<uint32_t>>& programs) {
    Vrc::SymbolContext context;
    Vrc::Section section;
    section.ram_addr = programs_vram;
    section.name = "programs";
    context.sections.push_back(section);
    uint32_t vram = section.ram_addr;
    for (size_t i = 0; i < programs.size(); ++i) {
        add_function(context, vram, programs[i], fmt::format("program_{}", i));
        vram += 4 * static_cast<uint32_t>(programs[i].size());
    }
    context.sections[0].size = vram - section.ram_addr;
    return context;
}

// The C generator's text for every function, built into a shared library;
// null (with the reason in error) when no host compiler is there.
std::unique_ptr<SharedLibrary> build_c(const Vrc::SymbolContext& context, const vrc_test::TempDir& dir,
                                       const std::string& compiler, const std::string& options, std::string& error) {
    if (!vrc_test::have_tool(compiler)) {
        error = "no " + compiler;
        return nullptr;
    }
    std::ostringstream text;
    text << "#include \"Vrc/runtime/vrt_recomp.h\"\n";
    std::vector<std::vector<uint32_t>> statics(context.sections.size());
    for (size_t i = 0; i < context.functions.size(); ++i) {
        if (!Vrc::recompile_function_to_c(context, i, text, statics, false)) {
            error = "C generator failed for " + context.functions[i].name;
            return nullptr;
        }
    }
    vrc_test::write_text(dir.path() / "programs.c", text.str());
    const std::string repo =
        std::filesystem::path(vorn::build_paths::test_source_dir()).parent_path().parent_path().parent_path();
    // One library per build, so that several can be loaded side by side.
    const std::string library_name = fmt::format("programs-{}{}.so", compiler, options);
    const auto build = vrc_test::run(fmt::format(
        "{3} -std=c17 {4} -fPIC -shared -w -I{0} -I{0}/include -o '{1}/{5}' {1}/programs.c {2}/test_runtime.c -lm",
        repo, dir.path().string(), vorn::build_paths::vrc_test_data_dir(), compiler, options, library_name));
    if (build.exit_code != 0) {
        error = build.output.substr(0, 4000);
        return nullptr;
    }
    auto library = std::make_unique<SharedLibrary>(dir.path() / library_name);
    if (!*library) {
        error = "dlopen failed";
        return nullptr;
    }
    return library;
}

struct Outcome {
    vrt_context ctx;
    std::vector<uint8_t> memory;
};

class Runner {
public:
    // Runs one path from the given start state and captures what it left.
    Outcome run(const vrt_context& start, const std::vector<uint8_t>& memory,
                const std::function<void(uint8_t*, vrt_context&)>& path) {
        vrt::write_guest_bytes(machine_.rdram(), scratch_begin, memory.data(), memory.size());
        vrt_context& ctx = machine_.ctx();
        ctx = start;
        const bool fr = start.fr_mode != 0;
        machine_.set_fr(fr);
        path(machine_.rdram(), ctx);
        Outcome out{ctx, std::vector<uint8_t>(memory.size())};
        vrt::read_guest_bytes(machine_.rdram(), scratch_begin, out.memory.data(), out.memory.size());
        out.ctx.f_odd = nullptr;  // points into the machine: not compared
        return out;
    }

private:
    GuestMachine machine_;
};

// Empty when equal; else the first differences.
std::string differences(const Outcome& expected, const Outcome& actual) {
    std::string text;
    const uint64_t* e = &expected.ctx.r0;
    const uint64_t* a = &actual.ctx.r0;
    for (int n = 0; n < 32; ++n) {
        if (e[n] != a[n]) text += fmt::format("r{}: {:#018x} vs {:#018x}\n", n, e[n], a[n]);
    }
    const vrt_fpr* ef = &expected.ctx.f0;
    const vrt_fpr* af = &actual.ctx.f0;
    for (int n = 0; n < 32; ++n) {
        if (ef[n].u64 != af[n].u64) text += fmt::format("f{}: {:#018x} vs {:#018x}\n", n, ef[n].u64, af[n].u64);
    }
    for (size_t i = 0; i < expected.memory.size(); ++i) {
        if (expected.memory[i] != actual.memory[i]) {
            text += fmt::format("memory at {:#010x}: {:#04x} vs {:#04x}\n", scratch_begin + i, expected.memory[i],
                                actual.memory[i]);
            break;
        }
    }
    return text;
}

std::string listing(const std::vector<uint32_t>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        text += Vrc::Instruction(words[i], 0x80010000 + 4 * static_cast<uint32_t>(i)).disassemble() + "\n";
    }
    return text;
}

struct CBuild {
    std::string compiler;
    std::string options;
};

// Runs programs through all three paths from states made by setup and
// compares them, the C text built once per entry of c_builds. A C build is
// skipped when its compiler is not available.
void compare_paths(const std::vector<std::vector<uint32_t>>& programs,
                   const std::function<void(size_t, vrt_context&, std::vector<uint8_t>&)>& setup,
                   const std::string& what, const std::vector<CBuild>& c_builds = {{"gcc", "-O0"}}) {
    Vrc::disable_pseudo_instructions();
    const Vrc::SymbolContext context = programs_context(programs);
    testing::internal::CaptureStdout();
    const BuiltModule live = build_module(context, recording_bindings());
    vrc_test::TempDir dir;
    std::vector<std::pair<std::string, std::unique_ptr<SharedLibrary>>> c_libraries;
    std::vector<std::string> c_errors;
    for (const CBuild& build : c_builds) {
        std::string c_error;
        auto library = build_c(context, dir, build.compiler, build.options, c_error);
        if (library) {
            c_libraries.emplace_back(build.compiler + " " + build.options, std::move(library));
        } else {
            c_errors.push_back(build.compiler + " " + build.options + ": " + c_error);
        }
    }
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(live.all_recompiled);
    ASSERT_TRUE(live.module.good);
    for (const std::string& c_error : c_errors) std::fprintf(stderr, "C path skipped: %s\n", c_error.c_str());

    Runner runner;
    size_t failures = 0;
    for (size_t i = 0; i < programs.size() && failures < 5; ++i) {
        for (bool fr : {true, false}) {
            vrt_context start{};
            start.fr_mode = fr ? 1 : 0;
            std::vector<uint8_t> memory(scratch_size);
            setup(i, start, memory);
            const Vrc::Function& function = context.functions[i];
            InterpreterResult interpreted;
            const Outcome reference = runner.run(start, memory, [&](uint8_t* rdram, vrt_context& ctx) {
                interpreted = interpret_function(function, rdram, ctx, 100000, &context);
            });
            ASSERT_TRUE(interpreted.ok) << interpreted.error << "\n" << listing(programs[i]);
            const Outcome native = runner.run(start, memory, [&](uint8_t* rdram, vrt_context& ctx) {
                live.module.functions[i](rdram, &ctx);
            });
            std::string diff = differences(reference, native);
            if (!diff.empty()) {
                ADD_FAILURE() << what << " program " << i << (fr ? " FR=1" : " FR=0") << ", live vs interpreter:\n"
                              << diff << listing(programs[i]);
                ++failures;
            }
            if (!c_comparable(programs[i]) || interpreted.met_two_nans) continue;
            for (const auto& [build_name, c_library] : c_libraries) {
                vrt_func_t* c_function = c_library->function(function.name);
                ASSERT_NE(c_function, nullptr);
                const Outcome c_outcome = runner.run(start, memory, [&](uint8_t* rdram, vrt_context& ctx) {
                    c_function(rdram, &ctx);
                });
                diff = differences(native, c_outcome);
                if (!diff.empty()) {
                    ADD_FAILURE() << what << " program " << i << (fr ? " FR=1" : " FR=0") << ", C (" << build_name
                                  << ") vs live:\n" << diff << listing(programs[i]);
                    ++failures;
                }
            }
        }
    }
}

// --- a table of instruction cases -----------------------------------------

struct InstructionCase {
    const char* name;
    std::vector<uint32_t> code;
    uint64_t a0;
    uint64_t a1;
};

constexpr uint64_t minus(int64_t value) { return static_cast<uint64_t>(value); }

const std::vector<InstructionCase> instruction_cases = {
    {"addu wraps and sign-extends", {addu(v0, a0, a1)}, 0x7FFFFFFF, 1},
    {"daddu", {special(a0, a1, v0, 0, 0x2D)}, 0x7FFFFFFFFFFFFFFFull, 1},
    {"negu", {special(0, a1, v0, 0, 0x23)}, 0, 5},
    {"nor", {special(a0, a1, v0, 0, 0x27)}, 0xF0F0, 0x0F00},
    {"sra of a 64-bit value", {special(0, a0, v0, 4, 0x03)}, 0x00000001F0000000ull, 0},
    {"srav masks its count", {special(a1, a0, v0, 0, 0x07)}, minus(-256), 36},
    {"sllv", {special(a1, a0, v0, 0, 0x04)}, 0x40000001, 33},
    {"dsll32 by 0 shifts by 32", {special(0, a0, v0, 0, 0x3C)}, 0x12345678, 0},
    {"dsra32", {special(0, a0, v0, 3, 0x3F)}, 0x8000000000000000ull, 0},
    {"dsrlv masks to 6 bits", {special(a1, a0, v0, 0, 0x16)}, minus(-1), 65},
    {"slt signed", {special(a0, a1, v0, 0, 0x2A)}, minus(-1), 1},
    {"sltu unsigned", {special(a0, a1, v0, 0, 0x2B)}, minus(-1), 1},
    {"sltiu against all ones", {i_type(11, a0, v0, -1)}, 5, 0},
    {"slti", {i_type(10, a0, v0, -3)}, minus(-4), 0},
    {"andi zero-extends", {i_type(12, a0, v0, 0x8001)}, minus(-1), 0},
    {"lui", {lui(v0, 0x8765)}, 0, 0},
    {"mult signs", {special(a0, a1, 0, 0, 0x18), special(0, 0, v0, 0, 0x10), special(0, 0, v1, 0, 0x12)},
     minus(-3), 0x7FFFFFFF},
    {"multu", {special(a0, a1, 0, 0, 0x19), special(0, 0, v0, 0, 0x10), special(0, 0, v1, 0, 0x12)},
     0xFFFFFFFF, 0xFFFFFFFF},
    {"dmult", {special(a0, a1, 0, 0, 0x1C), special(0, 0, v0, 0, 0x10), special(0, 0, v1, 0, 0x12)},
     minus(-5), 0x123456789ull},
    {"dmultu", {special(a0, a1, 0, 0, 0x1D), special(0, 0, v0, 0, 0x10), special(0, 0, v1, 0, 0x12)},
     minus(-1), minus(-1)},
    {"div by zero, negative", {special(a0, a1, 0, 0, 0x1A), special(0, 0, v0, 0, 0x10), special(0, 0, v1, 0, 0x12)},
     minus(-5), 0},
    {"div most negative by -1", {special(a0, a1, 0, 0, 0x1A), special(0, 0, v0, 0, 0x10), special(0, 0, v1, 0, 0x12)},
     minus(INT32_MIN), minus(-1)},
    {"divu by zero", {special(a0, a1, 0, 0, 0x1B), special(0, 0, v0, 0, 0x10), special(0, 0, v1, 0, 0x12)},
     0x80000000, 0},
    {"divu", {special(a0, a1, 0, 0, 0x1B), special(0, 0, v0, 0, 0x10), special(0, 0, v1, 0, 0x12)}, minus(-7), 3},
    {"ddiv most negative by -1", {special(a0, a1, 0, 0, 0x1E), special(0, 0, v0, 0, 0x10), special(0, 0, v1, 0, 0x12)},
     0x8000000000000000ull, minus(-1)},
    {"ddiv by zero", {special(a0, a1, 0, 0, 0x1E), special(0, 0, v0, 0, 0x10), special(0, 0, v1, 0, 0x12)}, 9, 0},
    {"ddivu", {special(a0, a1, 0, 0, 0x1F), special(0, 0, v0, 0, 0x10), special(0, 0, v1, 0, 0x12)}, minus(-1), 10},
    {"mthi and mtlo", {special(a0, 0, 0, 0, 0x11), special(a1, 0, 0, 0, 0x13), special(0, 0, v0, 0, 0x10),
                       special(0, 0, v1, 0, 0x12)}, 11, 22},
    {"lb lbu lh lhu at every offset", {i_type(32, gp, 6, 1), i_type(36, gp, 7, 2), i_type(33, gp, 8, 2),
                                       i_type(37, gp, 9, 6), i_type(32, gp, 10, 3)}, 0, 0},
    {"lw lwu ld", {lw(6, 4, gp), i_type(39, gp, 7, 8), i_type(55, gp, 8, 16)}, 0, 0},
    {"sb sh sw sd", {i_type(40, gp, a0, 1), i_type(41, gp, a0, 6), sw(a1, 8, gp), i_type(63, gp, a1, 16)},
     0x1122334455667788ull, 0x99AABBCCDDEEFF00ull},
    {"lwl and lwr at offsets 0 to 3",
     {i_type(34, gp, 6, 0), i_type(34, gp, 7, 1), i_type(34, gp, 8, 2), i_type(34, gp, 9, 3),
      i_type(38, gp, 10, 0), i_type(38, gp, 11, 1), i_type(38, gp, 12, 2), i_type(38, gp, 13, 3)}, 0, 0},
    {"ldl and ldr", {i_type(26, gp, 6, 3), i_type(27, gp, 7, 3), i_type(26, gp, 8, 0), i_type(27, gp, 9, 7)}, 0, 0},
    {"swl and swr at offsets 0 to 3",
     {i_type(42, gp, a0, 0), i_type(42, gp, a0, 5), i_type(42, gp, a0, 10), i_type(42, gp, a0, 15),
      i_type(46, gp, a1, 16), i_type(46, gp, a1, 21), i_type(46, gp, a1, 26), i_type(46, gp, a1, 31)},
     0x11223344, 0x55667788},
    {"sdl and sdr", {i_type(44, gp, a0, 3), i_type(45, gp, a1, 19)}, 0x1122334455667788ull, 0x99AABBCCDDEEFF00ull},
    {"mtc1 mfc1 to odd registers", {mtc1(a0, 3), mfc1(v0, 3), mtc1(a1, 2), mfc1(v1, 2)}, 0x80000001, 0x7FFFFFFF},
    {"dmtc1 dmfc1", {17u << 26 | 5u << 21 | a0 << 16 | 5u << 11, 17u << 26 | 1u << 21 | v0 << 16 | 5u << 11},
     0x123456789ABCDEF0ull, 0},
    {"lwc1 swc1 ldc1 sdc1 on odd registers", {i_type(49, gp, 3, 4), i_type(53, gp, 5, 8), i_type(57, gp, 3, 16),
                                              i_type(61, gp, 5, 24)}, 0, 0},
    {"float arithmetic", {mtc1(a0, 2), mtc1(a1, 4), cop1(20, 0, 2, 6, 32), cop1(20, 0, 4, 8, 32),
                          cop1(16, 8, 6, 10, 3), cop1(16, 8, 6, 12, 2), cop1(16, 0, 10, 14, 4),
                          cop1(16, 0, 12, 16, 33), cop1(17, 16, 16, 18, 0)}, 7, minus(-3)},
    {"conversions round as their kind says", {mtc1(a0, 2), cop1(20, 0, 2, 4, 32), cop1(16, 0, 4, 4, 7),
                                              cop1(16, 0, 4, 6, 12), cop1(16, 0, 4, 8, 13), cop1(16, 0, 4, 10, 14),
                                              cop1(16, 0, 4, 12, 15), cop1(16, 0, 4, 14, 36)}, 5, 0},
    {"compares and branches on the condition", {mtc1(a0, 2), mtc1(a1, 4), cop1(16, 4, 2, 0, 60), bc1(true, false, 2),
                                                addiu(v0, 0, 1), addiu(v1, 0, 2)}, 0x3F800000, 0x40000000},
    {"two NaN inputs give the first, quieted",
     {17u << 26 | 5u << 21 | a0 << 16 | 2u << 11, 17u << 26 | 5u << 21 | a1 << 16 | 4u << 11,
      cop1(17, 4, 2, 6, 0), cop1(16, 2, 4, 8, 2)}, 0x7FF000017F800001ull, 0xFFF80000FFC00002ull},
    {"NaN compares false", {mtc1(a0, 2), cop1(16, 2, 2, 0, 50), bc1(false, false, 2), addiu(v0, 0, 1),
                            addiu(v1, 0, 2)}, 0x7FC00000, 0},
    // Guest addresses are 32-bit sums: they wrap, and a base's upper half plays no part.
    {"load addresses wrap at 32 bits", {lw(v0, 0x10, a0), lw(v1, -8, a1)}, 0x7FFFFFF8, 0x80000010},
    {"store addresses ignore the base's upper half", {sw(a1, 8, a0), i_type(40, a0, a1, 3), i_type(41, a0, a1, 6)},
     0xDEADBEEF00000000ull | scratch_base, 0x1255},
    // Branch shapes: a delay slot that writes a register its condition reads
    // must run after the compare; one that does not may run before it, once
    // on either path; a delay slot that is a branch target runs twice when
    // the branch to it is taken; a likely branch's slot runs only when taken.
    {"loop whose delay slot writes the condition", {addiu(v1, 0, 0), addiu(v1, v1, 3), bne(v0, a0, -2),
                                                    addiu(v0, v0, 1)}, 5, 0},
    {"loop whose delay slot keeps the condition", {addiu(v0, v0, 1), bne(v0, a0, -2), addiu(v1, v1, 3)}, 4, 0},
    {"taken branch to its own delay slot", {beq(a0, a1, 0), addiu(v0, v0, 5)}, 3, 3},
    {"untaken branch to its own delay slot", {beq(a0, a1, 0), addiu(v0, v0, 5)}, 3, 4},
    {"taken likely branch", {beql(a0, a1, 2), addiu(v0, 0, 7), addiu(v1, 0, 9)}, 1, 1},
    {"untaken likely branch", {beql(a0, a1, 2), addiu(v0, 0, 7), addiu(v1, 0, 9)}, 1, 2},
    // The likely branch's delay slot is also the target of the first branch.
    {"branch into a likely delay slot", {beq(a0, a1, 2), nop(), beql(a0, 0, 2), addiu(v0, v0, 5), addiu(v1, v1, 1)},
     2, 2},
    {"taken likely branch with a targeted slot", {beq(a0, a1, 2), nop(), beql(a0, 0, 2), addiu(v0, v0, 5),
                                                  addiu(v1, v1, 1)}, 0, 1},
    // Bitwise operations and compares of two sign-extended 32-bit values work
    // on the low halves; a result kept in memory is sign-extended whole.
    {"or of two 32-bit sums into a register in memory", {addu(v0, a0, a1), addiu(v1, 0, 1), special(v0, v1, 8, 0, 0x25),
                                                         special(v0, v1, 9, 0, 0x2B)}, 0x7FFFFFFF, 1},
    // A register may cross a jump with only its low half up to date where it
    // holds a sign-extended 32-bit value on every path to the label; whoever
    // reads all 64 bits after the label must see the sign-extended value, and
    // a path bringing a 64-bit value keeps it whole. (That is decided only in
    // functions with a loop: the last cases end in a backward branch that is
    // never taken.)
    {"32-bit counter around a loop, then read whole",
     {lui(v0, 0x7FFF), i_type(13, v0, v0, 0xFFFD), addiu(a1, 0, 5), addiu(v0, v0, 1), addiu(a1, a1, -1),
      bne(a1, 0, -3), nop(), special(0, v0, v1, 0, 0x3F)}, 0, 0},
    {"label where one path brings a 64-bit value", {beq(a0, 0, 2), addiu(v0, a1, 1), special(0, a1, v0, 0, 0x3C),
                                                    special(0, v0, v1, 4, 0x3B), bne(0, 0, -5), nop()},
     1, 0x12345678},
    {"the other path to that label brings a negative 32-bit value",
     {beq(a0, 0, 2), addiu(v0, a1, 1), special(0, a1, v0, 0, 0x3C), special(0, v0, v1, 4, 0x3B), bne(0, 0, -5), nop()},
     0, 0x7FFFFFFF},
    {"targeted likely delay slot leaves a 64-bit value",
     {addiu(v0, 0, 1), beq(a0, a1, 2), nop(), beql(a0, 0, 4), special(0, a1, v0, 0, 0x3C), beq(a0, 0, 1), nop(),
      special(0, v0, v1, 0, 0x3F), bne(0, 0, -9), nop()}, 3, 3},
    {"likely slot's 32-bit result unknown on the untaken path",
     {i_type(25, 0, v0, -1), special(0, v0, v0, 0, 0x3C), i_type(13, v0, v0, 5), beql(a0, a1, 4),
      special(a0, a1, v0, 0, 0x23), i_type(7, v0, 0, 2), nop(), addiu(v1, 0, 7), bne(0, 0, -9), nop()}, 1, 2},
    {"untaken likely branch with a targeted slot", {beq(a0, a1, 2), nop(), beql(a0, 0, 2), addiu(v0, v0, 5),
                                                    addiu(v1, v1, 1)}, 2, 3},
};

// A value loaded into f2 (a0's low word for a single, all of a0 for a
// double), then every conversion of that format to an integer the recompiler
// takes: round, trunc, ceil and floor to 32 bits, cvt.w and cvt.l, into f4 to f14.
// Values no integer of the width holds give its largest value on every path.
std::vector<InstructionCase> conversion_cases() {
    const auto convert_all = [](uint32_t fmt) {
        std::vector<uint32_t> code{fmt == 17 ? 17u << 26 | 5u << 21 | a0 << 16 | 2u << 11 : mtc1(a0, 2)};
        uint32_t fd = 4;
        for (uint32_t funct : {12u, 13u, 14u, 15u, 36u, 37u}) {
            code.push_back(cop1(fmt, 0, 2, fd, funct));
            fd += 2;
        }
        return code;
    };
    struct Value {
        const char* name;
        uint32_t single;
        uint64_t double_bits;
    };
    const Value values[] = {
        {"2^31", 0x4F000000, 0x41E0000000000000ull},   {"2^33", 0x50000000, 0x4200000000000000ull},
        {"-2^33", 0xD0000000, 0xC200000000000000ull},  {"-2^31", 0xCF000000, 0xC1E0000000000000ull},
        {"2^63", 0x5F000000, 0x43E0000000000000ull},   {"NaN", 0x7FC00000, 0x7FF8000000000000ull},
        {"+inf", 0x7F800000, 0x7FF0000000000000ull},   {"-inf", 0xFF800000, 0xFFF0000000000000ull},
    };
    // The names live as long as the process: the cases are built once.
    static std::vector<std::string> names;
    std::vector<InstructionCase> cases;
    for (const Value& value : values) {
        names.push_back(std::string("single ") + value.name + " to integers");
        cases.push_back({names.back().c_str(), convert_all(16), value.single, 0});
        names.push_back(std::string("double ") + value.name + " to integers");
        cases.push_back({names.back().c_str(), convert_all(17), value.double_bits, 0});
    }
    return cases;
}

void fill_scratch(std::vector<uint8_t>& memory) {
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 37 + 11);
}

TEST(LiveDifferential, InstructionCasesAgreeOnAllPaths) {
    std::vector<InstructionCase> cases = instruction_cases;
    for (InstructionCase& c : conversion_cases()) cases.push_back(std::move(c));
    std::vector<std::vector<uint32_t>> programs;
    for (const InstructionCase& c : cases) {
        std::vector<uint32_t> words = c.code;
        words.push_back(jr_ra());
        words.push_back(nop());
        programs.push_back(std::move(words));
    }
    compare_paths(
        programs,
        [&](size_t i, vrt_context& ctx, std::vector<uint8_t>& memory) {
            ctx.r4 = cases[i].a0;
            ctx.r5 = cases[i].a1;
            ctx.r28 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(scratch_base)));
            for (int n = 0; n < 32; ++n) (&ctx.f0)[n].u64 = 0x0101010101010101ull * static_cast<uint64_t>(n);
            fill_scratch(memory);
        },
        "case", {{"gcc", "-O0"}, {"gcc", "-O2"}, {"clang", "-O2"}});
}

// The answer all paths agree on above: the largest integer for anything the
// integer cannot hold, the value itself otherwise (all values are whole).
TEST(LiveDifferential, InvalidConversionsGiveTheLargestInteger) {
    constexpr int32_t w_max = INT32_MAX;
    constexpr int64_t l_max = INT64_MAX;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int32_t word;
        int64_t doubleword;
    } cases[] = {
        {0x1p31, w_max, int64_t{1} << 31},       {0x1p33, w_max, int64_t{1} << 33}, {-0x1p33, w_max, -(int64_t{1} << 33)},
        {-0x1p31, INT32_MIN, -(int64_t{1} << 31)}, {0x1p63, w_max, l_max},          {-0x1p63, w_max, INT64_MIN},
        {nan, w_max, l_max},                      {inf, w_max, l_max},               {-inf, w_max, l_max},
    };
    using F32 = int32_t (*)(float);
    using D32 = int32_t (*)(double);
    using F64 = int64_t (*)(float);
    using D64 = int64_t (*)(double);
    const F32 from_single[] = {Vrc::trunc_s32_from_f32, Vrc::round_s32_from_f32, Vrc::ceil_s32_from_f32,
                               Vrc::floor_s32_from_f32, Vrc::rint_s32_from_f32};
    const D32 from_double[] = {Vrc::trunc_s32_from_f64, Vrc::round_s32_from_f64, Vrc::ceil_s32_from_f64,
                               Vrc::floor_s32_from_f64, Vrc::rint_s32_from_f64};
    const F64 long_from_single[] = {Vrc::trunc_s64_from_f32, Vrc::round_s64_from_f32, Vrc::ceil_s64_from_f32,
                                    Vrc::floor_s64_from_f32, Vrc::rint_s64_from_f32};
    const D64 long_from_double[] = {Vrc::trunc_s64_from_f64, Vrc::round_s64_from_f64, Vrc::ceil_s64_from_f64,
                                    Vrc::floor_s64_from_f64, Vrc::rint_s64_from_f64};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        for (size_t kind = 0; kind < 5; ++kind) {
            EXPECT_EQ(from_single[kind](static_cast<float>(c.value)), c.word) << kind;
            EXPECT_EQ(from_double[kind](c.value), c.word) << kind;
            EXPECT_EQ(long_from_single[kind](static_cast<float>(c.value)), c.doubleword) << kind;
            EXPECT_EQ(long_from_double[kind](c.value), c.doubleword) << kind;
        }
    }
}

// Each program starts from its own random registers and memory, drawn from the seed.
void compare_from_random_states(const std::vector<std::vector<uint32_t>>& programs, uint64_t seed, const char* what) {
    compare_paths(
        programs,
        [&](size_t i, vrt_context& ctx, std::vector<uint8_t>& memory) {
            std::mt19937_64 state(seed * 7919 + i);
            randomize_context(state, ctx);
            for (auto& byte : memory) byte = static_cast<uint8_t>(state());
        },
        what);
}

TEST(LiveDifferential, SeededRandomProgramsAgreeOnAllPaths) {
    const char* given = std::getenv("LIVE_DIFF_SEED");
    // A fixed seed keeps runs repeatable; LIVE_DIFF_SEED explores others.
    const uint64_t seed = given ? std::strtoull(given, nullptr, 0) : 2011;
    SCOPED_TRACE(fmt::format("seed {} (set LIVE_DIFF_SEED to repeat)", seed));
    constexpr size_t count = 2000;
    std::mt19937_64 random(seed);
    std::vector<std::vector<uint32_t>> programs;
    for (size_t i = 0; i < count; ++i) {
        programs.push_back(random_program(random));
        for (uint32_t word : programs.back()) ASSERT_TRUE(Vrc::Instruction(word, 0).is_valid()) << std::hex << word;
    }
    compare_from_random_states(programs, seed, "random");
}

// Loops keep guest registers in host registers across their back edge, and
// calls must hand the callee the whole context and take back whatever it
// changed: each loop program calls (in most cases) a random function placed
// just before it, which writes many registers the caller also uses.
TEST(LiveDifferential, SeededLoopsAndCallsAgreeOnAllPaths) {
    const char* given = std::getenv("LIVE_DIFF_SEED");
    const uint64_t seed = given ? std::strtoull(given, nullptr, 0) : 4099;
    SCOPED_TRACE(fmt::format("seed {} (set LIVE_DIFF_SEED to repeat)", seed));
    std::mt19937_64 random(seed);
    std::vector<std::vector<uint32_t>> programs;
    uint32_t vram = programs_vram;
    auto add = [&](std::vector<uint32_t> words) {
        vram += 4 * static_cast<uint32_t>(words.size());
        programs.push_back(std::move(words));
    };
    for (int pair = 0; pair < 300; ++pair) {
        std::vector<uint32_t> callee;
        do {
            callee = random_program(random);
        } while (!c_comparable(callee));  // the caller's C run includes it
        const uint32_t callee_vram = vram;
        add(std::move(callee));
        add(random_loop_program(random, pair % 4 == 3 ? 0 : callee_vram));
    }
    // Loops without calls keep their registers across the back edge.
    for (int loop = 0; loop < 300; ++loop) add(random_loop_program(random, 0));
    compare_from_random_states(programs, seed, "loop");
}

}  // namespace
