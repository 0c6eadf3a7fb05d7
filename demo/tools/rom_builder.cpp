/*
 * Packs the linked program into a ROM image of fixed size and lists its functions for the
 * recompiler. Two segment tables say where each section belongs; both jobs check a section against
 * its entry before using it. The image starts out filled with 0xFF, then receives the sections and
 * a generated microcode block. The header is written last, because its check words are computed
 * from the main segment's bytes in the finished image. A section that is missing, misplaced or too
 * large ends the work with an exception.
 */
#include "demo/tools/rom_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "demo/rom_layout.h"

namespace vorn::demo {
namespace {

struct Segment {
    const char* section;
    const char* symbol_name;  // name of the section in the symbol list, or null
    uint32_t rom;
    uint32_t vram;
    uint32_t max_size;
};

// Entries here need a symbol_name, because symbol_list builds a string from it; the data segments
// are not listed and can leave it null.
constexpr Segment code_segments[] = {
    {".main", "main", DEMO_MAIN_ROM, DEMO_MAIN_VRAM, DEMO_MAIN_MAX_SIZE},
    {".overlay", "overlay", DEMO_OVERLAY_ROM, DEMO_OVERLAY_VRAM, DEMO_OVERLAY_MAX_SIZE},
};
constexpr Segment data_segments[] = {
    {".boot", nullptr, DEMO_BOOT_ROM, 0xA4000000u + DEMO_BOOT_ROM, DEMO_BOOT_SIZE},
    {".assets", nullptr, DEMO_ASSETS_ROM, DEMO_ASSETS_VRAM, DEMO_ASSETS_MAX_SIZE},
};

// Stores the highest byte first whatever the host's byte order: k = 0 shifts by 24, k = 3 by 0.
// The caller must leave room for four bytes at offset.
void put_u32(std::vector<uint8_t>& rom, uint32_t offset, uint32_t value) {
    for (int k = 0; k < 4; ++k) rom[offset + k] = static_cast<uint8_t>(value >> (24 - 8 * k));
}

uint32_t get_u32(const std::vector<uint8_t>& rom, uint32_t offset) {
    return uint32_t{rom[offset]} << 24 | uint32_t{rom[offset + 1]} << 16 | uint32_t{rom[offset + 2]} << 8 |
           rom[offset + 3];
}

const ElfSection& checked_section(const ElfImage& program, const Segment& segment) {
    const ElfSection& section = program.section(segment.section);
    if (section.address != segment.vram) {
        throw std::runtime_error(std::string(segment.section) + " is not linked at its layout address");
    }
    if (section.size > segment.max_size) {
        throw std::runtime_error(std::string(segment.section) + " does not fit its ROM space");
    }
    return section;
}

void place(std::vector<uint8_t>& rom, const ElfImage& program, const Segment& segment) {
    const ElfSection& section = checked_section(program, segment);
    // The size check above keeps the copy inside the segment's space. Space after the section's
    // bytes keeps its 0xFF fill, which the check words also cover.
    std::copy(section.bytes.begin(), section.bytes.end(), rom.begin() + segment.rom);
}

// The cartridge's own check words over the first megabyte of the main
// segment (what the boot copy reads).
void write_header(std::vector<uint8_t>& rom) {
    put_u32(rom, 0x00, DEMO_ROM_MAGIC);
    put_u32(rom, 0x04, 0x0000000F);
    put_u32(rom, 0x08, DEMO_MAIN_VRAM);
    put_u32(rom, 0x0C, 0x00001444);
    // Both values wrap at 32 bits over 0x100000 / 4 = 262144 words. The sum ignores the order of
    // the words, while mix changes with it.
    uint32_t sum = 0, mix = 0x6C078965;
    for (uint32_t offset = DEMO_MAIN_ROM; offset < DEMO_MAIN_ROM + 0x100000; offset += 4) {
        const uint32_t word = get_u32(rom, offset);
        sum += word;
        mix = (mix ^ word) * 0x01000193u;
    }
    put_u32(rom, 0x10, sum);
    put_u32(rom, 0x14, mix);
    // Clears the 40 bytes from 0x18 to 0x3F, so it has to come before the name and the letters
    // below.
    std::memset(rom.data() + 0x18, 0, 0x40 - 0x18);
    std::memcpy(rom.data() + 0x20, DEMO_ROM_NAME, 20);
    rom[0x3B] = 'N';
    rom[0x3C] = 'V';
    rom[0x3D] = 'D';
    rom[0x3E] = 'E';
    rom[0x3F] = 0;
}

// Pads to eight digits, so 0x1000 becomes 0x00001000. symbol_list relies on the two-character
// prefix when it cuts the digits out for a suffix.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Symbol names become C function names in the generated code, which is
// compiled and linked with the C library: the game's own functions that
// carry a C library name get a prefix.
std::string c_name(const std::string& name) {
    static const std::set<std::string> library_names = {"memset", "memcpy", "memmove", "memcmp", "strlen",
                                                        "strcpy", "strcmp", "abs",    "bcopy",  "bzero"};
    // The library name is looked up before other characters are replaced. Replacement can make two
    // names equal, as with a.b and a_b, and symbol_list has to separate those.
    std::string out = library_names.count(name) ? "guest_" + name : name;
    for (char& c : out) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) c = '_';
    }
    return out;
}

}  // namespace

// The contents depend on nothing but constants, so repeated calls give the same bytes and the same
// digest. The size must be a multiple of 4, or the last put_u32 would write past the end.
std::vector<uint8_t> microcode_text() {
    std::vector<uint8_t> text(DEMO_UCODE_SIZE);
    const char banner[] = "VORN DEMO GRAPHICS MICROCODE 1.0";
    std::memcpy(text.data(), banner, sizeof banner);
    // The seed must not be zero, since the shifts and XORs would then yield zero forever. The
    // words start at 64, after the 33-byte banner and its zero padding.
    uint32_t state = 0x2545F491;
    for (size_t offset = 64; offset < text.size(); offset += 4) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        put_u32(text, static_cast<uint32_t>(offset), state);
    }
    return text;
}

std::vector<uint8_t> build_rom(const ElfImage& program) {
    std::vector<uint8_t> rom(DEMO_ROM_SIZE, 0xFF);
    for (const Segment& segment : data_segments) place(rom, program, segment);
    for (const Segment& segment : code_segments) place(rom, program, segment);
    const ElfSection& bss = program.section(".bss");
    // The section takes memory but no ROM space, so its end address is what counts. The 64-bit sum
    // cannot wrap round and slip under the limit.
    if (uint64_t{bss.address} + bss.size > DEMO_BSS_LIMIT) {
        throw std::runtime_error(".bss passes the end of the main segment's memory");
    }
    const std::vector<uint8_t> microcode = microcode_text();
    std::copy(microcode.begin(), microcode.end(), rom.begin() + DEMO_UCODE_ROM);
    write_header(rom);
    return rom;
}

std::string symbol_list(const ElfImage& program) {
    std::string text =
        "# The demo cartridge's code for the recompiler: its sections and their\n"
        "# functions, generated from the linked program.\n";
    std::set<std::string> names;
    for (const Segment& segment : code_segments) {
        const ElfSection& section = checked_section(program, segment);
        text += "\n[[section]]\nname = \"" + std::string(segment.symbol_name) + "\"\nrom = " + hex(segment.rom) +
                "\nvram = " + hex(section.address) + "\nsize = " + hex(section.size) + "\n";
        for (const ElfFunction& function : program.functions) {
            if (function.section != segment.section) continue;
            if (function.size == 0) throw std::runtime_error("function " + function.name + " has no size");
            std::string name = c_name(function.name);
            // The set spans both sections, so names are unique across the list. A second init at
            // 0x80001234 becomes init_80001234, and the next line records that name as taken too.
            if (!names.insert(name).second) name += "_" + hex(function.address).substr(2);
            names.insert(name);
            text += "\n[[section.function]]\nname = \"" + name + "\"\nvram = " + hex(function.address) +
                    "\nsize = " + hex(function.size) + "\n";
        }
    }
    return text;
}

}  // namespace vorn::demo
