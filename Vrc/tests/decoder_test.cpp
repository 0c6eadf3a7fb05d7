/*
 * Compares the decoder's verdicts and text with those of GNU objdump, and checks decoded facts on
 * fixed words. Each compared word exists twice, as big-endian bytes in a file for objdump and as a
 * host integer for the decoder. Both texts are brought to one spelling, and what still differs
 * must be on a short list of allowed differences or it counts as a mismatch. The
 * pseudo-instruction setting is shared by the tests, so those that change it turn it on again at
 * the end. Without the MIPS tools the comparisons are skipped, while the fixed-word tests still
 * run.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string_view>

#include "Vrc/src/decoder.h"
#include "support/tools.h"
#include "testing/build_paths.h"

namespace {

using Vrc::InstrId;
using Vrc::Instruction;

const char* const objdump = "mips-linux-gnu-objdump";
const char* const assembler = "mips-linux-gnu-as";

// One objdump line: address, word and the text after the word.
struct Disassembled {
    uint32_t address;
    uint32_t word;
    std::string text;
};

// Disassembles a raw file without headers, so the addresses in the result are offsets from 0. The
// options force big-endian R4300 decoding and numeric register names, and ask for plain
// instructions instead of aliases.
std::vector<Disassembled> objdump_raw(const std::filesystem::path& binary) {
    const auto result = vrc_test::run(fmt::format(
        "{} -D -b binary -m mips:4300 -EB -M no-aliases,gpr-names=numeric,cp0-names=numeric {}", objdump,
        binary.string()));
    EXPECT_EQ(result.exit_code, 0) << result.output;
    std::vector<Disassembled> lines;
    static const std::regex line_re(R"(^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t(.*)$)");
    std::istringstream in(result.output);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        // Headings and blank lines do not match and are skipped. An instruction line that failed
        // to match would be lost too, which the size check in compare_binary reveals.
        if (!std::regex_match(line, m, line_re)) continue;
        lines.push_back({static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)),
                         static_cast<uint32_t>(std::stoul(m[2], nullptr, 16)), m[3]});
    }
    return lines;
}

// Our text in objdump's spelling: numeric registers, no blanks after commas,
// a tab between mnemonic and operands.
std::string normalize_ours(const Instruction& instruction) {
    // Built on the first call and reused, since the random test normalizes a very large number of
    // instructions.
    static const std::map<std::string, uint32_t> numbers = [] {
        std::map<std::string, uint32_t> map;
        for (uint32_t r = 0; r < 32; ++r) map.emplace(std::string(Vrc::gpr_name(r)), r);
        return map;
    }();
    // For example, "addiu $sp, $sp, -24" leaves this function as addiu, a tab and "$29,$29,-24".
    const std::string plain = instruction.disassemble();
    std::string text;
    for (size_t i = 0; i < plain.size();) {
        if (plain[i] == '$') {
            size_t end = i + 1;
            while (end < plain.size() && std::isalnum(static_cast<unsigned char>(plain[end]))) ++end;
            // The key includes the dollar sign. Names outside the general register table, such as
            // $f12 or a plain number, are not found and pass through unchanged.
            const auto found = numbers.find(plain.substr(i, end - i));
            text += found != numbers.end() ? fmt::format("${}", found->second) : plain.substr(i, end - i);
            i = end;
        } else if (plain[i] == ',' && i + 1 < plain.size() && plain[i + 1] == ' ') {
            text += ',';
            i += 2;
        } else {
            text += plain[i++];
        }
    }
    // Only the first blank separates mnemonic and operands. An instruction without operands, such
    // as nop, has none and stays as it is.
    const auto space = text.find(' ');
    if (space != std::string::npos) text[space] = '\t';
    return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched
    // string is not replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string normalize_objdump(std::string text) {
    // Branch targets: "0x1c" -> "0x0000001C".
    static const std::regex target_re(R"(0x([0-9a-f]+)$)");
    std::smatch m;
    static const std::regex branchy(R"(^(b|j|bc1)\S*\t)");
    // jr, jalr and break also begin with j or b, but their operands are registers or a code rather
    // than a target address, so they are left out.
    if (std::regex_search(text, branchy) && text.rfind("jr", 0) != 0 && text.rfind("jalr", 0) != 0 &&
        text.rfind("break", 0) != 0 &&
        std::regex_search(text, m, target_re)) {
        // The target is the last thing on the line, so the part before the match is the rest of
        // the text. Our disassembler prints eight uppercase digits, and the number is rewritten to
        // match.
        text = m.prefix().str() + fmt::format("0x{:08X}", static_cast<uint32_t>(std::stoull(m[1], nullptr, 16)));
    }
    replace_all(text, "c1_fcsr", "$31");
    replace_all(text, "c1_fir", "$0");
    return text;
}

// objdump forms that our pseudo-instruction rules (and its own aliases that
// no-aliases does not switch off) spell differently, for a given word.
std::string expected_difference(const Instruction& ours, const std::string& theirs) {
    // Each rule requires both our instruction id and objdump's spelling, so an unrelated
    // disagreement is not excused. The returned text becomes the key under which the caller counts
    // the case; an empty one means that no rule applies. nop and b need rules because the decoder
    // reports them even with pseudo instructions off.
    if (ours.id() == InstrId::cpu_nop && theirs == "sll\t$0,$0,0x0") return "nop";
    if (ours.id() == InstrId::cpu_b && theirs.rfind("beq\t$0,$0,", 0) == 0) return "b";
    // objdump spells sub/dsub/dsubu with $0 as neg/dneg/dnegu.
    if (ours.id() == InstrId::cpu_sub && ours.rs() == 0 && theirs.rfind("neg\t", 0) == 0) return "neg";
    if (ours.id() == InstrId::cpu_dsub && ours.rs() == 0 && theirs.rfind("dneg\t", 0) == 0) return "dneg";
    if (ours.id() == InstrId::cpu_dsubu && ours.rs() == 0 && theirs.rfind("dnegu\t", 0) == 0) return "dnegu";
    // ... and ori with $0 as dli.
    if (ours.id() == InstrId::cpu_ori && ours.rs() == 0 && theirs.rfind("dli\t", 0) == 0) return "dli";
    return "";
}

// Encodings objdump accepts that the R4300 code we recompile never holds and
// the decoder therefore reports as invalid: the coprocessor-0 branches.
bool expected_invalid(const std::string& theirs) {
    return theirs.rfind("bc0", 0) == 0;
}

// compared counts every word, including those that both sides reject. allowed counts excused
// differences by reason, and a test passes only if mismatches stays empty.
struct Comparison {
    size_t compared = 0;
    std::map<std::string, size_t> allowed;
    std::vector<std::string> mismatches;
};

void compare_binary(const std::filesystem::path& binary, const std::vector<uint32_t>& host_words,
                    Comparison& comparison) {
    const auto lines = objdump_raw(binary);
    // A failed ASSERT leaves only this function, not the calling test, which then goes on with
    // whatever the comparison holds so far.
    ASSERT_EQ(lines.size(), host_words.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // The decoder gets objdump's address for the word, because branch and jump targets depend
        // on it.
        const Instruction ours(host_words[i], lines[i].address);
        // Confirms that file and list hold the same word in the same place; a byte-order error
        // would otherwise appear as a flood of text differences.
        ASSERT_EQ(lines[i].word, host_words[i]);
        const std::string theirs = normalize_objdump(lines[i].text);
        ++comparison.compared;
        // objdump names unknown coprocessor encodings "c0"/"c1" with the raw bits.
        const bool they_reject =
            theirs.rfind(".word", 0) == 0 || theirs.rfind("c0\t", 0) == 0 || theirs.rfind("c1\t", 0) == 0;
        // Once either side rejects the word there is no text worth comparing. Agreement on
        // rejection passes silently, a word that only we reject is allowed if it is a
        // coprocessor-0 branch, and any other split verdict is a mismatch.
        if (!ours.is_valid() || they_reject) {
            if (!ours.is_valid() && !they_reject && expected_invalid(theirs)) {
                ++comparison.allowed["coprocessor-0 branch"];
            } else if (ours.is_valid() != !they_reject) {
                comparison.mismatches.push_back(fmt::format("{:08X}: ours '{}' objdump '{}'", host_words[i],
                                                            ours.disassemble(), lines[i].text));
            }
            continue;
        }
        const std::string mine = normalize_ours(ours);
        if (mine == theirs) continue;
        const std::string reason = expected_difference(ours, theirs);
        if (!reason.empty()) {
            ++comparison.allowed[reason];
            continue;
        }
        comparison.mismatches.push_back(
            fmt::format("{:08X}: ours '{}' objdump '{}'", host_words[i], mine, theirs));
    }
}

void write_words(const std::filesystem::path& path, const std::vector<uint32_t>& host_words) {
    std::string bytes;
    for (uint32_t w : host_words) {
        // The most significant byte goes first, as objdump's -EB option expects: 0x27BDFFE8 is
        // written as 27 BD FF E8.
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(w >> shift));
    }
    vrc_test::write_text(path, bytes);
}

std::string first_mismatches(const Comparison& comparison) {
    std::string text;
    // Thirty lines are enough to recognize a pattern, while a systematic error in the random test
    // could produce many thousands.
    for (size_t i = 0; i < comparison.mismatches.size() && i < 30; ++i) text += comparison.mismatches[i] + "\n";
    return text;
}

class DecoderAgainstObjdump : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once and keeps the test body from running. TearDown
        // still runs and turns the setting on.
        if (!vrc_test::have_tool(objdump) || !vrc_test::have_tool(assembler)) GTEST_SKIP() << "no MIPS binutils";
        // objdump is told not to use aliases, so the decoder has to name the plain instructions as
        // well.
        Vrc::set_pseudo_instructions(false);
    }
    void TearDown() override { Vrc::set_pseudo_instructions(true); }
    vrc_test::TempDir dir;
};

// Assembles the corpus, extracts its code section as raw bytes and compares every word. The
// extraction matters because the ELF headers would otherwise be disassembled as code.
TEST_F(DecoderAgainstObjdump, EveryFormOfTheCorpus) {
    const auto object = dir.path() / "corpus.o";
    const auto binary = dir.path() / "corpus.bin";
    const auto as = vrc_test::run(fmt::format("{} -march=vr4300 -mabi=32 {}/data/decoder_corpus.S -o {}", assembler,
                                              vorn::build_paths::test_source_dir(), object.string()));
    ASSERT_EQ(as.exit_code, 0) << as.output;
    ASSERT_EQ(vrc_test::run(fmt::format("mips-linux-gnu-objcopy -O binary -j .text {} {}", object.string(),
                                        binary.string()))
                  .exit_code,
              0);
    std::vector<uint32_t> words;
    // The words are read in stored byte order and converted, since the decoder expects host
    // integers.
    for (uint32_t stored : vrc_test::words_of(vrc_test::read_binary(binary))) words.push_back(vrc_test::host_word(stored));
    // Guards against a nearly empty corpus, with which the comparison would pass without testing
    // much.
    ASSERT_GT(words.size(), 200u);

    Comparison comparison;
    compare_binary(binary, words, comparison);
    EXPECT_TRUE(comparison.mismatches.empty()) << first_mismatches(comparison);
    // Every instruction the corpus holds is one we know.
    for (uint32_t w : words) EXPECT_TRUE(Instruction(w, 0).is_valid()) << fmt::format("{:08X}", w);
    // Indexing creates a zero count for a reason that never occurred, so a missing nop fails the
    // expectation instead of throwing.
    EXPECT_GE(comparison.allowed["nop"], 1u);
    EXPECT_EQ(comparison.allowed["b"], 1u);
}

TEST_F(DecoderAgainstObjdump, RandomWords) {
    // The fixed seed makes a failure repeatable: the standard defines the output of mt19937
    // exactly, so each platform gets the same words.
    std::mt19937 rng(20240611);
    std::vector<uint32_t> words;
    const size_t count = 300000;
    words.reserve(count);
    // On even rounds bits 6 to 10 are the AND of two random values, so each is set with a chance
    // of 1/4. The field is then zero in about 24 percent of these words instead of 3 percent,
    // which helps the many encodings that require it to be zero.
    for (size_t i = 0; i < count; ++i) {
        // The xor used on excluded words flips the two lowest opcode bits, turning 18 into 17 and
        // 29 into 30. Neither result is excluded, so the word count stays the same.
        uint32_t w = rng();
        // COP2 register moves and operations are not part of the decoder.
        // jalx (opcode 29) belongs to the MIPS16 extension, not to the R4300.
        if ((w >> 26) == 18 || (w >> 26) == 29) w ^= 0x0C000000;
        // Half of the words keep only the fields a real encoding sets, so the
        // valid forms are well covered.
        if (i % 2 == 0) w &= ~0x000007C0u | (rng() & 0x000007C0u);
        words.push_back(w);
    }
    const auto binary = dir.path() / "random.bin";
    write_words(binary, words);
    Comparison comparison;
    compare_binary(binary, words, comparison);
    EXPECT_TRUE(comparison.mismatches.empty())
        << comparison.mismatches.size() << " mismatches:\n" << first_mismatches(comparison);
}

TEST(Decoder, PseudoFormsFollowTheSetting) {
    struct Case {
        uint32_t word;
        InstrId with_pseudo;
        InstrId without_pseudo;
        const char* text_without;
    };
    // The first three rows and the last keep their id under both settings. The last has two real
    // source registers, so it is no move. Branch targets follow from address 0: 4 + 3 * 4 = 0x10.
    const Case cases[] = {
        {0x00000000, InstrId::cpu_nop, InstrId::cpu_nop, "nop"},
        {0x10000003, InstrId::cpu_b, InstrId::cpu_b, "b 0x00000010"},
        {0x00052023, InstrId::cpu_negu, InstrId::cpu_negu, "negu $a0, $a1"},
        {0x00801825, InstrId::cpu_move, InstrId::cpu_or_, "or $v1, $a0, $zero"},
        {0x00801821, InstrId::cpu_move, InstrId::cpu_addu, "addu $v1, $a0, $zero"},
        {0x0080182D, InstrId::cpu_move, InstrId::cpu_daddu, "daddu $v1, $a0, $zero"},
        {0x00801827, InstrId::cpu_not_, InstrId::cpu_nor, "nor $v1, $a0, $zero"},
        {0x10800003, InstrId::cpu_beqz, InstrId::cpu_beq, "beq $a0, $zero, 0x00000010"},
        {0x14800003, InstrId::cpu_bnez, InstrId::cpu_bne, "bne $a0, $zero, 0x00000010"},
        {0x04110003, InstrId::cpu_bal, InstrId::cpu_bgezal, "bgezal $zero, 0x00000010"},
        {0x00a41825, InstrId::cpu_or_, InstrId::cpu_or_, "or $v1, $a1, $a0"},
    };
    for (const Case& c : cases) {
        // Needed in every round, because the previous one ended with the setting off.
        Vrc::set_pseudo_instructions(true);
        EXPECT_EQ(Instruction(c.word, 0).id(), c.with_pseudo) << std::hex << c.word;
        Vrc::disable_pseudo_instructions();
        EXPECT_FALSE(Vrc::pseudo_instructions_enabled());
        // A new object is decoded after the switch instead of reusing the one above, which was
        // built under the other setting.
        const Instruction plain(c.word, 0);
        EXPECT_EQ(plain.id(), c.without_pseudo) << std::hex << c.word;
        EXPECT_EQ(plain.disassemble(), c.text_without);
    }
    // Restores the setting for tests that run later in the same process.
    Vrc::set_pseudo_instructions(true);
}

TEST(Decoder, FieldsTargetsAndWriteFacts) {
    // addiu $sp, $sp, -24 at 0x80001000
    const Instruction addiu(0x27BDFFE8, 0x80001000);
    EXPECT_EQ(addiu.id(), InstrId::cpu_addiu);
    EXPECT_EQ(addiu.rs(), 29u);
    EXPECT_EQ(addiu.rt(), 29u);
    EXPECT_EQ(addiu.simm16(), -24);
    EXPECT_TRUE(addiu.writes_rt());
    EXPECT_FALSE(addiu.writes_rd());
    // A branch back by two instructions; j keeps the upper four address bits.
    EXPECT_EQ(Instruction(0x1000FFFE, 0x80001000).target(), 0x80000FFCu);
    // The low 26 bits are 0x400, which gives 0x1000 when multiplied by 4; the upper four bits come
    // from the instruction's address.
    EXPECT_EQ(Instruction(0x08000400, 0x80001000).target(), 0x80001000u);
    // A branch target is printed as a label, here 0x80001004 - 2 * 4, while the target of a call
    // in the next check stays a plain address.
    EXPECT_EQ(Instruction(0x1000FFFE, 0x80001000).disassemble_with_labels(), "b L_80000FFC");
    EXPECT_EQ(Instruction(0x0C000400, 0x80001000).disassemble_with_labels(), "jal 0x80001000");
    // lwc1 writes an FPR, not GPR rt; mfc1 writes rt; jalr writes rd.
    EXPECT_FALSE(Instruction(0xC7A40008, 0).writes_rt());
    EXPECT_TRUE(Instruction(0x44041800, 0).writes_rt());
    EXPECT_TRUE(Instruction(0x0320F809, 0).writes_rd());
    EXPECT_TRUE(Instruction(0x4503FFF6, 0).is_branch());
    EXPECT_TRUE(Instruction(0x4503FFF6, 0).is_likely());
    // j has a target but is not counted as a branch, so code that handles both has to test for it
    // separately.
    EXPECT_FALSE(Instruction(0x08000400, 0).is_branch());
    // Reserved bits set make a word invalid.
    EXPECT_FALSE(Instruction(0x00000001, 0).is_valid());
    EXPECT_FALSE(Instruction(0x00A41861, 0).is_valid());  // addu with sa = 1
}

}  // namespace
