/*
 * Turns C source into a flat big-endian image and then into a recompiler context. The cross
 * compiler links at a fixed address, objcopy strips the ELF file to raw bytes, and nm supplies the
 * names, addresses and sizes by which the image is later cut into functions.
 */
#include "kernel_image.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "tools.h"

namespace vrc_test {
namespace {
// The start address must equal kernel_base, which compile_kernel records as the address of the
// first byte. The .bss section comes last and takes no room in the raw binary, yet its symbols
// still appear in the nm output.
const char* const linker_script = R"(
SECTIONS {
  . = 0x80000400;
  .text : { *(.text*) }
  .rodata : { *(.rodata*) }
  .data : { *(.data*) *(.sdata*) }
  .bss : { *(.bss*) *(.sbss*) *(COMMON) }
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.comment) *(.gnu.attributes) *(.mdebug*) *(.note*) }
}
)";
}

std::optional<KernelImage> compile_kernel(const std::string& source, const std::filesystem::path& dir,
                                          std::string& error) {
    write_text(dir / "kernel.c", source);
    write_text(dir / "kernel.ld", linker_script);
    // Without abicalls and PIC, and with -G0, the code does not address data through the gp
    // register, which call_reference leaves unset.
    const auto cc = run(fmt::format(
        "cd {} && {} -O2 -march=vr4300 -mabi=32 -mno-abicalls -fno-pic -G0 -mno-check-zero-division -ffreestanding "
        "-nostdlib -fno-builtin -static -no-pie -Wl,-T,kernel.ld -Wl,-e,0 -o kernel.elf kernel.c",
        dir.string(), mips_cc));
    if (cc.exit_code != 0) {
        error = cc.output;
        return std::nullopt;
    }
    const auto copy = run(fmt::format("cd {} && mips-linux-gnu-objcopy -O binary kernel.elf kernel.bin", dir.string()));
    const auto nm = run(fmt::format("mips-linux-gnu-nm -S --defined-only {}/kernel.elf", dir.string()));
    if (copy.exit_code != 0 || nm.exit_code != 0) {
        error = copy.output + nm.output;
        return std::nullopt;
    }
    KernelImage image;
    image.base = kernel_base;
    image.bytes = read_binary(dir / "kernel.bin");
    std::istringstream lines(nm.output);
    std::string address, size, type, name;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        // nm prints no size column for a symbol without a size, so the fourth field is then
        // missing and the line is skipped.
        if (!(fields >> address >> size >> type >> name)) continue;
        image.symbols[name] = KernelSymbol{static_cast<uint32_t>(std::stoul(address, nullptr, 16)),
                                           static_cast<uint32_t>(std::stoul(size, nullptr, 16)),
                                           type == "T" || type == "t"};
    }
    return image;
}

Vrc::SymbolContext context_from_image(const KernelImage& image) {
    Vrc::SymbolContext context;
    context.rom = image.bytes;
    Vrc::Section section;
    section.rom_addr = 0;
    section.ram_addr = image.base;
    section.size = static_cast<uint32_t>(image.bytes.size());
    section.name = "kernel";
    context.sections.push_back(section);
    context.section_functions.resize(1);
    std::vector<std::pair<std::string, KernelSymbol>> functions;
    for (const auto& [name, symbol] : image.symbols) {
        // A symbol without a size has no words to recompile.
        if (symbol.is_function && symbol.size > 0) functions.emplace_back(name, symbol);
    }
    // The symbol map iterates by name; sorting by address makes the function indices ascend with
    // vram.
    std::sort(functions.begin(), functions.end(),
              [](const auto& a, const auto& b) { return a.second.vram < b.second.vram; });
    for (const auto& [name, symbol] : functions) {
        Vrc::Function function;
        function.vram = symbol.vram;
        // The section starts at rom 0, so the offset is the distance from the base: a function at
        // 0x80000440 in an image at 0x80000400 has rom 0x40.
        function.rom = symbol.vram - image.base;
        function.name = name;
        function.section_index = 0;
        function.words.resize(symbol.size / 4);
        // Copying without a swap keeps the words in rom byte order, as add_function stores them.
        // Dividing first drops a partial last word: a size of 10 copies 8 bytes.
        std::memcpy(function.words.data(), image.bytes.data() + function.rom, symbol.size / 4 * 4);
        const size_t index = context.functions.size();
        context.functions.push_back(std::move(function));
        context.functions_by_vram[symbol.vram].push_back(index);
        context.section_functions[0].push_back(index);
    }
    return context;
}

}  // namespace vrc_test
