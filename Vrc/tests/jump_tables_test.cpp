#include <gtest/gtest.h>

#include "Vrc/src/jump_tables.h"
#include "support/encode.h"
#include "support/kernel_image.h"
#include "support/tools.h"

namespace {

using namespace vrc_test::mips;

constexpr uint32_t base = 0x80000000;
constexpr uint32_t t0 = 8, t1 = 9, t2 = 10, sp = 29, gp = 28, ra = 31;

std::vector<Vrc::Instruction> decode(const Vrc::Function& function) {
    std::vector<Vrc::Instruction> instructions;
    for (size_t i = 0; i < function.words.size(); ++i) {
        instructions.emplace_back(__builtin_bswap32(function.words[i]), function.vram + 4 * static_cast<uint32_t>(i));
    }
    return instructions;
}

struct Analysis {
    bool ok;
    std::vector<Vrc::JumpTable> tables;
    std::string out;
    std::string err;
};

Analysis analyze(const Vrc::SymbolContext& context, size_t function_index = 0) {
    Analysis a;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto& function = context.functions[function_index];
    a.ok = Vrc::analyze_jump_tables(context, function, decode(function), a.tables);
    a.out = testing::internal::GetCapturedStdout();
    a.err = testing::internal::GetCapturedStderr();
    return a;
}

// Pads code with nops to 16 words so the targets below lie inside.
std::vector<uint32_t> padded(std::vector<uint32_t> code) {
    code.resize(16, nop());
    return code;
}

TEST(JumpTables, AbsoluteTableWithAddiu) {
    // Table at base + 0x40, right after the 16 code words.
    const auto context = one_function_context(
        base, padded({lui(t0, 0x8000), addiu(t0, t0, 0x40), addu(t0, t0, t1), lw(t0, 0, t0), jr(t0), nop()}),
        {base + 0x8, base + 0xC, base + 0x3C, base + 0x40, base + 0x8});
    const auto a = analyze(context);
    ASSERT_TRUE(a.ok) << a.out << a.err;
    ASSERT_EQ(a.tables.size(), 1u);
    const auto& t = a.tables[0];
    EXPECT_EQ(t.vram, base + 0x40);
    EXPECT_EQ(t.addend_reg, t1);
    EXPECT_EQ(t.addu_vram, base + 8);
    EXPECT_EQ(t.lw_vram, base + 12);
    EXPECT_EQ(t.jr_vram, base + 16);
    EXPECT_EQ(t.rom, 0x40u);
    EXPECT_FALSE(t.got_offset.has_value());
    // The entry pointing at base + 0x40 (past the function) ends the table.
    EXPECT_EQ(t.entries, (std::vector<uint32_t>{base + 0x8, base + 0xC, base + 0x3C}));
}

TEST(JumpTables, LoadOffsetSuppliesTheLowerHalf) {
    const auto context = one_function_context(
        base, padded({lui(t0, 0x8010), addu(t0, t0, t1), lw(t0, -0x7000, t0), jr(t0), nop()}));
    const auto a = analyze(context);
    // The table lies outside the rom: no entries, so the analysis fails.
    EXPECT_FALSE(a.ok);
    ASSERT_EQ(a.tables.size(), 1u);
    EXPECT_EQ(a.tables[0].vram, 0x80100000u - 0x7000u);
    EXPECT_EQ(a.out, "Failed to determine size of jump table at 0x800F9000 for instruction at 0x8000000C\n");
}

TEST(JumpTables, PatternsThatRecordNothing) {
    const std::vector<std::vector<uint32_t>> cases = {
        // lw with a non-zero offset after an addiu clears the loaded register.
        {lui(t0, 0x8000), addiu(t0, t0, 0x40), addu(t0, t0, t1), lw(t0, 4, t0), jr(t0), nop()},
        // a second addiu clears the lui state
        {lui(t0, 0x8000), addiu(t0, t0, 0x40), addiu(t0, t0, 4), addu(t0, t0, t1), lw(t0, 0, t0), jr(t0), nop()},
        // jr ra never records a table
        {lui(ra, 0x8000), addiu(ra, ra, 0x40), addu(ra, ra, t1), lw(ra, 0, ra), jr(ra), nop()},
        // lw relative to $gp in a section without a GOT
        {lw(t0, 0x10, gp), addu(t0, t0, t1), lw(t0, 0, t0), addu(t0, t0, gp), jr(t0), nop()},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto context = one_function_context(base, padded(cases[i]), {base + 4, base + 8});
        const auto a = analyze(context);
        EXPECT_TRUE(a.ok) << i;
        EXPECT_TRUE(a.tables.empty()) << i;
    }
}

TEST(JumpTables, EntryThroughStackAndZeroMoves) {
    const auto context = one_function_context(
        base,
        padded({lui(t0, 0x8000), addiu(t0, t0, 0x40), addu(t0, t0, t1), lw(t0, 0, t0), sw(t0, 16, sp),
                lw(t2, 16, sp), addu(t2, t2, 0), or_(t1, 0, t2), jr(t1), nop()}),
        {base + 0x8});
    const auto a = analyze(context);
    ASSERT_TRUE(a.ok) << a.err;
    ASSERT_EQ(a.tables.size(), 1u);
    EXPECT_EQ(a.tables[0].jr_vram, base + 32);
}

TEST(JumpTables, StackOffsetErrors) {
    struct Case {
        uint32_t word;
        const char* message;
    };
    const Case cases[] = {
        {sw(t0, 6, sp), "Invalid alignment on offset for sw to stack: 6\n"},
        {lw(t0, -8, sp), "Negative offset for lw from stack: -8\n"},
        {lw(t0, -6, sp), "Invalid alignment on offset for lw from stack: -6\n"},
        {sw(t0, -4, sp), "Negative offset for sw to stack: -4\n"},
    };
    for (const Case& c : cases) {
        const auto a = analyze(one_function_context(base, padded({c.word})));
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.err, c.message);
    }
}

TEST(JumpTables, NeighbouringTablesAndRepeatedJumps) {
    const std::vector<uint32_t> two_tables = {
        lui(t0, 0x8000), addiu(t0, t0, 0x40), addu(t0, t0, t1), lw(t0, 0, t0), jr(t0), nop(),
        lui(t2, 0x8000), addiu(t2, t2, 0x50), addu(t2, t2, t1), lw(t2, 0, t2), jr(t2), nop()};
    std::vector<uint32_t> data(8, base + 4);
    const auto a = analyze(one_function_context(base, padded(two_tables), data));
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.tables.size(), 2u);
    EXPECT_EQ(a.tables[0].entries.size(), 4u);
    EXPECT_EQ(a.tables[1].entries.size(), 4u);  // the rom ends there

    // Two jumps through one table: the first copy gets no entries.
    const std::vector<uint32_t> same_table = {
        lui(t0, 0x8000), addiu(t0, t0, 0x40), addu(t0, t0, t1), lw(t0, 0, t0), jr(t0), nop(),
        lui(t2, 0x8000), addiu(t2, t2, 0x40), addu(t2, t2, t1), lw(t2, 0, t2), jr(t2), nop()};
    const auto b = analyze(one_function_context(base, padded(same_table), data));
    EXPECT_FALSE(b.ok);
    EXPECT_NE(b.out.find("Failed to determine size of jump table at 0x80000040"), std::string::npos);

    // A table whose first word already points outside fails.
    const auto c = analyze(one_function_context(base, padded(two_tables), {0x90000000}));
    EXPECT_FALSE(c.ok);
}

TEST(JumpTables, GotRelativeTable) {
    // GOT at base + 0x60 whose entry 8 holds the table's offset from the GOT
    // base relative to the section; entries are GOT-relative too.
    auto context = one_function_context(
        base,
        padded({lw(t0, 8, gp), addu(t0, t0, t1), lw(t0, 0x10, t0), addu(t0, t0, gp), jr(t0), nop()}),
        {0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0,
         // table at section ram + 0x10 + 0x20 = base + 0x30? entries relative to the GOT address
         0, 0});
    context.sections[0].got_ram_addr = base + 0x40;
    // The table lands at ram_addr + 0x10 + 0x20 = base + 0x30 (inside the code,
    // as a compiler-free fixture): put GOT-relative entries there.
    auto put = [&](uint32_t vram, uint32_t value) {
        const uint32_t off = vram - base;
        for (int i = 0; i < 4; ++i) context.rom[off + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    put(base + 0x48, 0x20);
    put(base + 0x30, static_cast<uint32_t>(-0x38));  // base + 0x8
    put(base + 0x34, static_cast<uint32_t>(-0x34));  // base + 0xC
    put(base + 0x38, 0x100);                          // outside: ends the table
    const auto a = analyze(context);
    ASSERT_TRUE(a.ok) << a.out << a.err;
    ASSERT_EQ(a.tables.size(), 1u);
    EXPECT_EQ(a.tables[0].got_offset, 8u);
    EXPECT_EQ(a.tables[0].vram, base + 0x30);
    EXPECT_EQ(a.tables[0].entries, (std::vector<uint32_t>{base + 0x8, base + 0xC}));
}

TEST(JumpTables, SwitchesCompiledByGcc) {
    if (!vrc_test::have_tool(vrc_test::mips_cc)) GTEST_SKIP() << "no MIPS compiler";
    vrc_test::TempDir dir;
    std::string error;
    const auto image = vrc_test::compile_kernel(R"(
int dense(int x, int y) {
    switch (x) {
        case 0: return y + 3;
        case 1: return y * 7;
        case 2: return y - 11;
        case 3: return y ^ 0x55;
        case 4: return y << 2;
        case 5: return y >> 1;
        case 6: return y | 9;
        default: return -1;
    }
}
int two(int x, int y) {
    int r = 0;
    switch (x) {
        case 10: r = y + 1; break; case 11: r = y + 2; break; case 12: r = y * 3; break;
        case 13: r = y - 4; break; case 14: r = y * y; break; case 15: r = 6; break;
    }
    switch (y) {
        case 0: r += 5; break; case 1: r *= 2; break; case 2: r -= 7; break;
        case 3: r ^= 1; break; case 4: r = r << 3; break; case 5: r = 99; break;
    }
    return r;
}
)",
                                                dir.path(), error);
    ASSERT_TRUE(image) << error;
    const auto context = vrc_test::context_from_image(*image);
    for (const auto& [name, expected_tables, expected_entries] :
         {std::tuple{"dense", 1u, 7u}, std::tuple{"two", 2u, 6u}}) {
        size_t index = 0;
        while (context.functions[index].name != name) ++index;
        const auto a = analyze(context, index);
        ASSERT_TRUE(a.ok) << name << a.out << a.err;
        ASSERT_EQ(a.tables.size(), expected_tables) << name;
        for (const auto& table : a.tables) {
            EXPECT_EQ(table.entries.size(), expected_entries) << name;
            EXPECT_LT(table.addu_vram, table.lw_vram);
            EXPECT_LT(table.lw_vram, table.jr_vram);
        }
    }
}

}  // namespace
