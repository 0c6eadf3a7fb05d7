// Running a kernel image on the reference interpreter: guest memory with the
// image loaded and the kernel's calling convention.
#pragma once

#include <cstdint>
#include <memory>

#include "kernel_image.h"
#include "testing/mips_interpreter/mips_interpreter.h"

namespace vrc_test {

inline constexpr uint32_t guest_base = 0x80000000u;
inline constexpr uint32_t guest_size = 8u << 20;
inline constexpr uint32_t stack_top = 0x807FF000u;

inline uint64_t sext32(uint32_t value) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))); }

// 8 MiB of guest memory from 0x80000000 with the image's bytes loaded.
std::unique_ptr<mips_ref::Memory> memory_with_image(const KernelImage& image);

// End of the image's last symbol (code, data and zero-filled data).
uint32_t data_end(const KernelImage& image);

// Calls kernel(a, b) on the interpreter; returns the 32-bit result.
int32_t call_reference(mips_ref::Interpreter& interpreter, const KernelImage& image, const char* kernel, int32_t a,
                       int32_t b);

}  // namespace vrc_test
