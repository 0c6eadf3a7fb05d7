// demo_pack <program.elf> <rom.z64> <vorn.syms.toml> <digests.txt>
// Builds the demo cartridge's ROM image and symbol list from its linked
// program and writes the digests the build uses ("rom_sha1 <hex>" and
// "ucode_sha1 <hex>", one per line).
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "demo/tools/rom_builder.h"
#include "setup/digest.h"

namespace {

void write(const char* path, const void* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    if (!out) throw std::runtime_error(std::string("Cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: demo_pack <program.elf> <rom.z64> <vorn.syms.toml> <digests.txt>\n");
        return 2;
    }
    try {
        const vorn::demo::ElfImage program = vorn::demo::read_elf(argv[1]);
        const std::vector<uint8_t> rom = vorn::demo::build_rom(program);
        const std::string symbols = vorn::demo::symbol_list(program);
        const std::vector<uint8_t> microcode = vorn::demo::microcode_text();
        const std::string digests = "rom_sha1 " + vorn::setup::sha1_hex(rom) + "\nucode_sha1 " +
                                    vorn::setup::sha1_hex(microcode) + "\n";
        write(argv[2], rom.data(), rom.size());
        write(argv[3], symbols.data(), symbols.size());
        write(argv[4], digests.data(), digests.size());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demo_pack: %s\n", error.what());
        return 1;
    }
    return 0;
}
