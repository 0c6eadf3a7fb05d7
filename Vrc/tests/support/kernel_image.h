// C code compiled for the R4300 with the MIPS cross compiler and linked into
// one flat image, as test input for the recompiler.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Vrc/src/symbol_context.h"

namespace vrc_test {

struct KernelSymbol {
    uint32_t vram;
    uint32_t size;
    bool is_function;
};

struct KernelImage {
    uint32_t base = 0;           // vram of bytes[0]
    std::vector<uint8_t> bytes;  // .text, .rodata and .data, big-endian
    std::map<std::string, KernelSymbol> symbols;
};

inline constexpr const char* mips_cc = "mips-linux-gnu-gcc";
inline constexpr uint32_t kernel_base = 0x80000400;

// Compiles source (C) in work_dir; nullopt with the compiler's text in error.
std::optional<KernelImage> compile_kernel(const std::string& source, const std::filesystem::path& work_dir,
                                          std::string& error);

// A context with one non-relocatable section over the image and one function
// per function symbol (sorted by address).
Vrc::SymbolContext context_from_image(const KernelImage& image);

}  // namespace vrc_test
