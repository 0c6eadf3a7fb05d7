#include "tools/vrc/reserved_names.h"

#include <algorithm>
#include <array>

namespace vrc_tool {
namespace {

// Keywords of C up to C23, and the names the runtime header and the headers it
// includes for the generated code define at file scope.
constexpr std::array<std::string_view, 149> reserved = {
    // C keywords
    "alignas", "alignof", "auto", "bool", "break", "case", "char", "const", "constexpr", "continue", "default", "do",
    "double", "else", "enum", "extern", "false", "float", "for", "goto", "if", "inline", "int", "long", "nullptr",
    "register", "restrict", "return", "short", "signed", "sizeof", "static", "static_assert", "struct", "switch",
    "thread_local", "true", "typedef", "typeof", "typeof_unqual", "union", "unsigned", "void", "volatile", "while",
    // integer types of <stdint.h>
    "int8_t", "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t", "intptr_t",
    "uintptr_t", "size_t",
    // the runtime interface
    "FuncEntry", "SectionTableEntry", "vrt_context", "vrt_fpr", "vrt_func_t", "vrt_reloc",
    // the recompiled code's helpers
    "ADD32", "CHECK_FR", "CVT_D_L", "CVT_D_S", "CVT_D_W", "CVT_L_D", "CVT_L_S", "CVT_S_D", "CVT_S_L", "CVT_S_W",
    "CVT_W_D", "CVT_W_S", "DDIV", "DDIVU", "DIV32", "DIVU32", "DIV_D", "DIV_S", "CEIL_L_D", "CEIL_L_S", "CEIL_W_D", "CEIL_W_S", "FLOOR_L_D", "FLOOR_L_S", "FLOOR_W_D", "FLOOR_W_S",
    "ROUND_L_D", "ROUND_L_S", "ROUND_W_D", "ROUND_W_S", "vrt_to_s32", "vrt_to_s64", "DMULT", "DMULTU", "LD",
    "LOOKUP_FUNC", "MEM_B", "MEM_BU", "MEM_H", "MEM_HU", "MEM_W", "MEM_WU", "MUL_D", "MUL_S", "NAN_CHECK",
    "REF_RELOC_HI16", "REF_RELOC_LO16", "RELOC_HI16", "RELOC_LO16", "S32", "S64", "SD", "SIGNED", "SUB32",
    "TRACE_ENTRY", "TRACE_RETURN", "TRUNC_L_D", "TRUNC_L_S", "TRUNC_W_D", "TRUNC_W_S", "U32", "U64", "VRT_FUNC",
    "VRT_OFFSET", "VRT_STATIC_ASSERT", "cop0_status_read", "cop0_status_write", "do_break", "do_ldl", "do_ldr",
    "do_lwl", "do_lwr", "do_sdl", "do_sdr", "do_swl", "do_swr", "get_cop1_cs", "get_function", "gpr", "pause_self",
    "set_cop1_cs", "switch_error", "vrt_merge_doubleword", "vrt_read_doubleword", "vrt_syscall_handler",
    "vrt_trigger_event", "vrt_word",
};

}  // namespace

bool is_reserved_function_name(std::string_view name) {
    // "_" followed by a capital or a second "_" belongs to the implementation
    // (_Bool, _Atomic, __builtin_*).
    if (name.size() >= 2 && name[0] == '_' && (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'))) return true;
    return std::find(reserved.begin(), reserved.end(), name) != reserved.end();
}

}  // namespace vrc_tool
