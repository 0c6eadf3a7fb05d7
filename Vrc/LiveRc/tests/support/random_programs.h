// Seeded random MIPS programs for differential tests: straight-line integer,
// memory and floating-point instructions with forward branches, ending in
// jr $ra. Memory accesses go through $gp (r28), which holds scratch_base.
// Loop programs add a counted loop (a backward branch) and may call another
// function from inside it.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "Vrc/src/decoder.h"
#include "libvrt/vrt.h"

namespace live_test {

inline constexpr uint32_t scratch_base = 0x80100400;  // accesses reach +-0x400 from here
inline constexpr uint32_t scratch_begin = scratch_base - 0x400;
inline constexpr uint32_t scratch_size = 0x800;

std::vector<uint32_t> random_program(std::mt19937_64& random);

// A random program with a loop run 1 to 3 times, counted in $sp (r29, which
// no random instruction writes), whose body calls callee_vram with jal when
// it is not 0. The loop branch and the jal have random delay slots.
std::vector<uint32_t> random_loop_program(std::mt19937_64& random, uint32_t callee_vram);

// Random register and FPR contents (r28 = scratch_base, r0 = 0, f_odd kept).
void randomize_context(std::mt19937_64& random, vrt_context& ctx);

// Ids present in a program's words.
bool program_uses(const std::vector<uint32_t>& words, Vrc::InstrId id);

}  // namespace live_test
