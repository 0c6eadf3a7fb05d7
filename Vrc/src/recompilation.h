// The function recompiler: turns one MIPS function of a context into calls
// on a code emitter (Generator), deciding labels, delay slots, likely
// branches, calls, jump-table dispatch and the special instructions.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "Vrc/src/generator.h"

namespace Vrc {

enum class CallTargetResult { NotFound = 0, Found = 1, Static = 2, Ambiguous = 3 };

CallTargetResult find_call_target(const SymbolContext& context, uint16_t current_section, uint32_t target_vram,
                                  size_t& function_index);

// Translates function function_index into generator operations; text that is
// not an operation (indentation, trace and hook texts) goes to output.
// False on any failure, after a diagnostic line on standard error.
bool recompile_function_body(Generator& generator, const SymbolContext& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> static_functions_out,
                             bool tag_reference_relocs);

}  // namespace Vrc
