// The reference interpreter: its deliberate departures from the hardware
// (the choices recompiled code makes), and the kernels run under qemu-mips
// as static MIPS Linux programs against the interpreter.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <tuple>

#include "support/kernel_image.h"
#include "support/reference_run.h"
#include "support/tools.h"
#include "testing/build_paths.h"

namespace {

using mips_ref::CpuState;

constexpr uint32_t code_base = 0x80000000u;

// Packs a COP1 instruction. For example, cop1(16, 2, 0, 0, 49) is c.un.s $f0, $f2 and gives
// 0x46020031.
constexpr uint32_t cop1(uint32_t fmt, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t funct) {
    return 17u << 26 | fmt << 21 | ft << 16 | fs << 11 | fd << 6 | funct;
}
// Opcode 0 with the shift amount left at zero; a shift has to OR it in at bit 6. special(0, 2, 2,
// 2) | 23u << 6 is srl $v0, $v0, 23, or 0x000215C2.
constexpr uint32_t special(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t funct) {
    return rs << 21 | rt << 16 | rd << 11 | funct;
}
constexpr uint32_t fmt_s = 16, fmt_d = 17;
constexpr uint32_t mfc1(uint32_t rt, uint32_t fs) { return cop1(0, rt, fs, 0, 0); }
// Control register 31 is the FPU's control and status register, where compares leave their
// condition bit.
constexpr uint32_t cfc1(uint32_t rt) { return cop1(2, rt, 31, 0, 0); }
constexpr uint32_t mflo(uint32_t rd) { return special(0, 0, rd, 18); }
constexpr uint32_t mfhi(uint32_t rd) { return special(0, 0, rd, 16); }
constexpr uint32_t jr_ra = special(31, 0, 0, 8);

// memcpy gives the bit pattern without breaking aliasing rules: 1.0f becomes 0x3F800000.
uint32_t bits(float value) {
    uint32_t result;
    std::memcpy(&result, &value, 4);
    return result;
}

// Runs code (followed by jr ra; nop) from a state prepared by `setup`.
CpuState run(std::vector<uint32_t> code, const std::function<void(CpuState&)>& setup) {
    mips_ref::Memory memory(code_base, 0x10000);
    // The appended jump ends the call, and the zero word is the nop for its delay slot. Code whose
    // last instruction is a branch gets the jump in its own delay slot, which one fault case below
    // relies on.
    code.push_back(jr_ra);
    code.push_back(0);
    for (size_t k = 0; k < code.size(); ++k) memory.write32(code_base + 4 * static_cast<uint32_t>(k), code[k]);
    mips_ref::Interpreter interpreter(memory);
    // The registers must be set after the interpreter exists and before the call, since the state
    // belongs to the interpreter.
    setup(interpreter.state());
    interpreter.call(code_base);
    return interpreter.state();
}

// Each case departs from the R4300 on purpose, the way recompiled code does.
TEST(MipsInterpreter, DeliberateChoicesAreKept) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<uint32_t> code;
        std::function<void(CpuState&)> setup;
        // Both values are compared over all 64 bits, so 32-bit results are written sign-extended.
        // Cases that leave v1 alone expect 0 there.
        uint64_t expected_v0;
        uint64_t expected_v1;
    };
    // Puts the raw bits into f0 and f2, the fs and ft operands that the compares encode. The
    // conversions read just f0.
    auto singles = [](float a, float b) {
        return [=](CpuState& s) { s.fpr[0] = bits(a), s.fpr[2] = bits(b); };
    };
    // cfc1 $v0 then extract the condition bit (23) into v0.
    const std::vector<uint32_t> condition_to_v0 = {cfc1(2), special(0, 2, 2, 2) | 23u << 6, 0x30420001u /* andi v0, 1 */};
    auto compare = [&](uint32_t cond) {
        // The compare's function code is 48 plus the condition, so 4 gives 52, c.olt. Bit 0 of the
        // condition stands for "unordered": conditions 1, 5 and 9 have it set and would be true
        // for a NaN on hardware, while the cases below expect false.
        std::vector<uint32_t> code = {cop1(fmt_s, 2, 0, 0, 48 + cond)};
        code.insert(code.end(), condition_to_v0.begin(), condition_to_v0.end());
        return code;
    };
    // Negative expectations are written as complements: ~2 is -3 and ~6 is -7. The two 2.5 cases
    // differ because round.w.s goes away from zero to 3, while cvt.w.s follows the current mode,
    // here nearest even, and gives 2. The add case shows the sign extension: 0x7FFFFFFF + 1
    // becomes 0xFFFFFFFF80000000.
    const std::vector<Case> cases = {
        {"NaN-blind: c.un.s with a NaN is false", compare(1), singles(nan, 1.0f), 0, 0},
        {"NaN-blind: c.ult.s with a NaN is false", compare(5), singles(nan, 1.0f), 0, 0},
        {"NaN-blind: c.ngle.s with a NaN is false", compare(9), singles(1.0f, nan), 0, 0},
        {"ordered compare still works: c.olt.s 1 < 2", compare(4), singles(1.0f, 2.0f), 1, 0},
        {"round half away from zero: round.w.s 2.5 is 3", {cop1(fmt_s, 0, 0, 4, 12), mfc1(2, 4)}, singles(2.5f, 0),
         3, 0},
        {"round half away from zero: round.w.s -2.5 is -3", {cop1(fmt_s, 0, 0, 4, 12), mfc1(2, 4)},
         singles(-2.5f, 0), ~uint64_t{2}, 0},
        {"cvt.w.s keeps the rounding mode: 2.5 is 2", {cop1(fmt_s, 0, 0, 4, 36), mfc1(2, 4)}, singles(2.5f, 0), 2, 0},
        {"div by zero: lo = -1, hi = dividend", {special(4, 5, 0, 26), mflo(2), mfhi(3)},
         [](CpuState& s) { s.gpr[4] = 7, s.gpr[5] = 0; }, ~uint64_t{0}, 7},
        {"div of a negative by zero: lo = 1", {special(4, 5, 0, 26), mflo(2), mfhi(3)},
         [](CpuState& s) { s.gpr[4] = ~uint64_t{6}, s.gpr[5] = 0; }, 1, ~uint64_t{6}},
        {"divu by zero: lo = all ones", {special(4, 5, 0, 27), mflo(2), mfhi(3)},
         [](CpuState& s) { s.gpr[4] = 9, s.gpr[5] = 0; }, ~uint64_t{0}, 9},
        {"ddiv INT64_MIN / -1 does not trap", {special(4, 5, 0, 30), mflo(2), mfhi(3)},
         [](CpuState& s) { s.gpr[4] = uint64_t{1} << 63, s.gpr[5] = ~uint64_t{0}; }, uint64_t{1} << 63, 0},
        {"add does not trap on overflow", {special(4, 5, 2, 32)},
         [](CpuState& s) { s.gpr[4] = 0x7FFFFFFF, s.gpr[5] = 1; }, 0xFFFFFFFF80000000ull, 0},
    };
    for (const Case& c : cases) {
        const CpuState state = run(c.code, c.setup);
        EXPECT_EQ(state.gpr[2], c.expected_v0) << c.what;
        EXPECT_EQ(state.gpr[3], c.expected_v1) << c.what;
    }
}

TEST(MipsInterpreter, FaultsOnWhatItCannotRun) {
    EXPECT_THROW(run({0x0000000Du /* break */}, [](CpuState&) {}), mips_ref::Fault);
    // a0 holds a valid address, so the odd offset is what makes this load fault: a word must be
    // aligned to 4.
    EXPECT_THROW(run({0x8C820001u /* lw v0, 1(a0) */}, [](CpuState& s) { s.gpr[4] = code_base; }), mips_ref::Fault);
    EXPECT_THROW(run({0x10000001u /* b +1 */}, [](CpuState&) {}), mips_ref::Fault);  // jr ra in its delay slot
    mips_ref::Memory memory(code_base, 0x100);
    // The offset of -1 counts from the delay slot, so the branch targets itself. The limit of 1000
    // passed to call below is what ends the run.
    memory.write32(code_base, 0x1000FFFFu);  // b . : runs until the limit
    mips_ref::Interpreter interpreter(memory);
    EXPECT_THROW(interpreter.call(code_base, 1000), mips_ref::Fault);
}

// ---- The kernels as static MIPS Linux programs under qemu-mips ----

struct Row {
    const char* kernel;
    int a, b, seed;
};
// The order matters. The generated program runs the rows in this order, and the test reads its
// output in the same order. Globals carry over from row to row on both sides, so a row's checksum
// also depends on the rows before it.
const std::vector<Row> rows = {
    {"arith", 123456, -789, 0}, {"arith", -0x7FFFFFFF - 1, -1, 0}, {"arith", 42, 0, 0},
    {"wide", -5, -9, 0},        {"wide", 0x7FFFFFFF, 77, 0},       {"floats", 1000, -789, 0},
    {"floats", 33, 44, 0},      {"dispatch", 3, 77, 0},            {"dispatch", 9, 1, 0},
    {"fib", 15, 0, 0},          {"memory_loop", -5, 64, 0},        {"unaligned", 100000, -3, 0},
    {"parse_input", 3, 5, 200}, {"parse_input", 1, 12, 7},
};

// Must stay the same formula as fill() in the generated program, or the two sides run on different
// input. With seed 200 and i = 3 the sum is 7400 + 99 + 0 = 7499, whose low byte is 75.
uint8_t input_byte(int seed, uint32_t i) { return static_cast<uint8_t>(seed * 37 + i * i * 11 + (i >> 2)); }

// FNV-1a over the kernels' global data, as big-endian guest bytes.
const char* const checksum_c = R"(
static unsigned int checksum(void) {
    const unsigned char* areas[] = {(const unsigned char*)table, bytes, (const unsigned char*)packed_items, input_bytes};
    const unsigned int sizes[] = {sizeof(table), sizeof(bytes), sizeof(packed_items), sizeof(input_bytes)};
    unsigned int h = 2166136261u;
    for (int k = 0; k < 4; ++k)
        for (unsigned int i = 0; i < sizes[k]; ++i) h = (h ^ areas[k][i]) * 16777619u;
    return h;
}
)";

std::string linux_program(const std::string& kernels) {
    // The kernels come first because checksum() names their arrays and takes their sizeof. The
    // program is linked without a C library, so it makes its own system calls and formats numbers
    // itself, collecting the digits in reverse and then turning them round.
    std::string text = kernels + checksum_c + R"(
static long sys3(long n, long a, long b, long c) {
    register long v0 __asm__("$2") = n;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    __asm__ volatile("syscall" : "+r"(v0), "=r"(a3) : "r"(a0), "r"(a1), "r"(a2)
                     : "memory", "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo");
    return v0;
}
static void put_number(long long v) {
    char text[24];
    int n = 0;
    unsigned long long u = v < 0 ? -(unsigned long long)v : (unsigned long long)v;
    do { text[n++] = (char)('0' + u % 10); u /= 10; } while (u);
    if (v < 0) text[n++] = '-';
    char out[24];
    for (int i = 0; i < n; ++i) out[i] = text[n - 1 - i];
    out[n++] = ' ';
    sys3(4004, 1, (long)out, n);
}
static void fill(int seed) {
    if (seed == 0) return;
    for (unsigned int i = 0; i < 64; ++i) input_bytes[i] = (unsigned char)(seed * 37 + i * i * 11 + (i >> 2));
}
void __start(void) {
)";
    for (const Row& row : rows) {
        // fib takes one argument, so its row's b is dropped.
        const std::string call = std::string(row.kernel) == "fib" ? fmt::format("fib({})", row.a)
                                                                  : fmt::format("{}({}, {})", row.kernel, row.a, row.b);
        // Each row prints its result, its checksum and a newline. The checksum is a separate
        // statement after the call, so it covers what the kernel wrote.
        text += fmt::format("    fill({}); put_number({}); put_number(checksum()); sys3(4004, 1, (long)\"\\n\", 1);\n",
                            row.seed, call);
    }
    // __start has no caller to return to, so the program must end with the exit system call.
    text += "    sys3(4001, 0, 0, 0);\n}\n";
    return text;
}

// Mirrors checksum() in the generated program: the areas, their order and the constants must
// match, because each step feeds on the previous hash. Reading byte by byte gives guest order
// whatever the host's own byte order.
uint32_t interpreter_checksum(const mips_ref::Memory& memory, const vrc_test::KernelImage& image) {
    uint32_t h = 2166136261u;
    for (const char* name : {"table", "bytes", "packed_items", "input_bytes"}) {
        const auto& symbol = image.symbols.at(name);
        for (uint32_t i = 0; i < symbol.size; ++i) h = (h ^ memory.read8(symbol.vram + i)) * 16777619u;
    }
    return h;
}

TEST(MipsInterpreter, AgreesWithQemuOnTheKernels) {
    if (!vrc_test::have_tool(vrc_test::mips_cc) || !vrc_test::have_tool("qemu-mips")) GTEST_SKIP() << "no MIPS tools";
    vrc_test::TempDir dir;
    const std::string kernels = [] {
        const auto bytes =
            vrc_test::read_binary(std::filesystem::path(vorn::build_paths::test_source_dir()) / "data" / "kernels.c");
        return std::string(bytes.begin(), bytes.end());
    }();
    vrc_test::write_text(dir.path() / "program.c", linux_program(kernels));
    // -mno-check-zero-division leaves out the trap the compiler would add after a division, so a
    // zero divisor doesn't kill the program under qemu. -e,__start names the entry point, as
    // -nostdlib leaves out the usual startup code.
    const auto build = vrc_test::run(fmt::format(
        "{} -O2 -march=vr4300 -mabi=32 -mno-abicalls -fno-pic -G0 -mno-check-zero-division -ffreestanding -nostdlib "
        "-fno-builtin -static -Wl,-e,__start -o {}/program {}/program.c",
        vrc_test::mips_cc, dir.path().string(), dir.path().string()));
    ASSERT_EQ(build.exit_code, 0) << build.output;
    const auto qemu = vrc_test::run(fmt::format("qemu-mips {}/program", dir.path().string()));
    ASSERT_EQ(qemu.exit_code, 0) << qemu.output;

    std::string error;
    const auto image = vrc_test::compile_kernel(kernels, dir.path(), error);
    ASSERT_TRUE(image) << error;
    // Created once, outside the loop, so that globals persist between rows as they do in the
    // single qemu process. Only the interpreter, and with it the registers, is new for each row.
    auto memory = vrc_test::memory_with_image(*image);
    const uint32_t input = image->symbols.at("input_bytes").vram;
    std::istringstream lines(qemu.output);
    for (const Row& row : rows) {
        // Seed 0 keeps whatever input_bytes holds, just as fill(0) returns early in the program.
        if (row.seed != 0) {
            for (uint32_t i = 0; i < 64; ++i) memory->write8(input + i, input_byte(row.seed, i));
        }
        mips_ref::Interpreter interpreter(*memory);
        const int32_t result = vrc_test::call_reference(interpreter, *image, row.kernel, row.a, row.b);
        long long qemu_result = 0, qemu_checksum = 0;
        // Extraction skips the spaces and newlines between numbers. Output that ends early fails
        // here, with the full text shown.
        ASSERT_TRUE(lines >> qemu_result >> qemu_checksum) << qemu.output;
        const std::string what = fmt::format("{}({}, {})", row.kernel, row.a, row.b);
        EXPECT_EQ(result, qemu_result) << what;
        // The program prints the checksum as a non-negative number of up to 4294967295, so it is
        // read into a long long and the cast back to 32 bits loses nothing.
        EXPECT_EQ(interpreter_checksum(*memory, *image), static_cast<uint32_t>(qemu_checksum)) << what;
    }
}

}  // namespace
