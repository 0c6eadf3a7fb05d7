/*
 * Prepares guest memory and registers so that a compiled kernel can be called by name on the
 * interpreter, and finds where the image's data ends.
 */
#include "reference_run.h"

#include <stdexcept>
#include <string>

namespace vrc_test {

std::unique_ptr<mips_ref::Memory> memory_with_image(const KernelImage& image) {
    auto memory = std::make_unique<mips_ref::Memory>(guest_base, guest_size);
    memory->load(image.base, image.bytes);
    return memory;
}

uint32_t data_end(const KernelImage& image) {
    uint32_t end = image.base + static_cast<uint32_t>(image.bytes.size());
    for (const auto& [name, symbol] : image.symbols) {
        // Zero-filled data lies beyond the image bytes, so its symbols can move the end up.
        if (symbol.vram >= guest_base && symbol.vram + symbol.size > end) end = symbol.vram + symbol.size;
    }
    // Rounds up to 8 bytes: 0x80001234 becomes 0x80001238.
    return (end + 7) & ~7u;
}

int32_t call_reference(mips_ref::Interpreter& interpreter, const KernelImage& image, const char* kernel, int32_t a,
                       int32_t b) {
    const auto found = image.symbols.find(kernel);
    if (found == image.symbols.end()) throw std::runtime_error(std::string("no kernel ") + kernel);
    auto& state = interpreter.state();
    // Register 29 is the stack pointer, 4 and 5 are the arguments and 2 is the result. Values are
    // sign-extended to 64 bits, so -1 fills the whole register.
    state.gpr[29] = sext32(stack_top);
    state.gpr[4] = sext32(static_cast<uint32_t>(a));
    state.gpr[5] = sext32(static_cast<uint32_t>(b));
    interpreter.call(found->second.vram);
    return static_cast<int32_t>(state.gpr[2]);
}

}  // namespace vrc_test
