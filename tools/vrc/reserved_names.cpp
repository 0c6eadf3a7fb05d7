#include "tools/vrc/reserved_names.h"

#include <algorithm>
#include <span>

namespace vrc_tool {
namespace {

using Names = std::span<const std::string_view>;

// Keywords of C up to C23.
constexpr std::string_view keywords[] = {
    "alignas", "alignof", "auto", "bool", "break", "case", "char", "const", "constexpr", "continue", "default", "do",
    "double", "else", "enum", "extern", "false", "float", "for", "goto", "if", "inline", "int", "long", "nullptr",
    "register", "restrict", "return", "short", "signed", "sizeof", "static", "static_assert", "struct", "switch",
    "thread_local", "true", "typedef", "typeof", "typeof_unqual", "union", "unsigned", "void", "volatile", "while",
};

// What the generated files define besides the functions: the parameters and
// locals of every function body (a call inside a body would name the local),
// the section tables, the guard and entry macro of funcs.h, lookup.cpp's table.
constexpr std::string_view generated[] = {
    "rdram", "ctx", "hi", "lo", "result", "c1cs", "section_table", "VRC_FUNCS_H", "VRT_ENTRYPOINT_VRAM",
    "VrcFunctionAddress", "vrc_function_addresses",
};

// The runtime header (vrt.h on the shared records): its guards, types,
// macros, inline helpers, and the functions and variables the module's main
// source provides for it.
constexpr std::string_view runtime[] = {
    "VORN_LIBVRT_VRT_H", "VORN_VRT_RECOMP_H", "FuncEntry", "SectionTableEntry", "vrt_context", "vrt_fpr",
    "vrt_func_t", "vrt_reloc", "gpr", "ARRLEN", "ADD32", "CHECK_FR", "CVT_D_L", "CVT_D_S", "CVT_D_W", "CVT_L_D",
    "CVT_L_S", "CVT_S_D", "CVT_S_L", "CVT_S_W", "CVT_W_D", "CVT_W_S", "DDIV", "DDIVU", "DIV32", "DIVU32", "DIV_D",
    "DIV_S", "CEIL_L_D", "CEIL_L_S", "CEIL_W_D", "CEIL_W_S", "FLOOR_L_D", "FLOOR_L_S", "FLOOR_W_D", "FLOOR_W_S",
    "ROUND_L_D", "ROUND_L_S", "ROUND_W_D", "ROUND_W_S", "vrt_to_s32", "vrt_to_s64", "DMULT", "DMULTU", "LD",
    "LOOKUP_FUNC", "MEM_B", "MEM_BU", "MEM_H", "MEM_HU", "MEM_W", "MEM_WU", "MUL_D", "MUL_S", "NAN_CHECK",
    "REF_RELOC_HI16", "REF_RELOC_LO16", "RELOC_HI16", "RELOC_LO16", "S32", "S64", "SD", "SIGNED", "SUB32",
    "TRACE_ENTRY", "TRACE_RETURN", "TRUNC_L_D", "TRUNC_L_S", "TRUNC_W_D", "TRUNC_W_S", "U32", "U64", "VRT_FUNC",
    "VRT_OFFSET", "VRT_STATIC_ASSERT", "cop0_status_read", "cop0_status_write", "do_break", "do_ldl", "do_ldr",
    "do_lwl", "do_lwr", "do_sdl", "do_sdr", "do_swl", "do_swr", "get_cop1_cs", "get_function", "pause_self",
    "set_cop1_cs", "switch_error", "vrt_merge_doubleword", "vrt_read_doubleword", "vrt_syscall_handler",
    "vrt_trigger_event", "vrt_word", "section_addresses", "reference_section_addresses", "base_event_index",
};

// The module's main source and its interface header, which see every
// function through funcs.h (their macros all begin with "VORN_").
constexpr std::string_view module_sources[] = {
    "host", "descriptor", "section_link_addresses", "cop1_control", "host_table_complete", "entrypoint_vram",
    "vorn_guest_poll", "vorn_module_init", "vorn_host_api", "vorn_module_descriptor", "vorn_module_init_fn",
    "vorn_guest_fn", "vorn_guest_int_fn", "vorn_guest_u32_fn", "vorn_rdram_fn", "vorn_break_fn",
    "vorn_get_function_fn", "vorn_switch_error_fn",
};

// <stddef.h> and <stdint.h> beyond the families of `standard_family`.
constexpr std::string_view integer_headers[] = {
    "NULL",       "offsetof",    "ptrdiff_t",      "size_t",         "max_align_t", "wchar_t",  "PTRDIFF_MAX",
    "PTRDIFF_MIN", "SIZE_MAX",   "SIG_ATOMIC_MAX", "SIG_ATOMIC_MIN", "WCHAR_MAX",   "WCHAR_MIN", "WINT_MAX",
    "WINT_MIN",
};

// <math.h>'s macros and types; its functions are `math_functions`.
constexpr std::string_view math_macros[] = {
    "HUGE_VAL", "HUGE_VALF", "HUGE_VALL", "INFINITY", "NAN", "MATH_ERRNO", "MATH_ERREXCEPT", "math_errhandling",
    "float_t", "double_t", "fpclassify", "isfinite", "isinf", "isnan", "isnormal", "signbit", "isgreater",
    "isgreaterequal", "isless", "islessequal", "islessgreater", "isunordered",
};

// <math.h>'s functions by their double name; each has a float ("f") and a
// long double ("l") twin.
constexpr std::string_view math_functions[] = {
    "acos", "asin", "atan", "atan2", "cos", "sin", "tan", "acosh", "asinh", "atanh", "cosh", "sinh", "tanh",
    "exp", "exp2", "expm1", "frexp", "ilogb", "ldexp", "log", "log10", "log1p", "log2", "logb", "modf", "scalbn",
    "scalbln", "cbrt", "fabs", "hypot", "pow", "sqrt", "erf", "erfc", "lgamma", "tgamma", "ceil", "floor",
    "nearbyint", "rint", "lrint", "llrint", "round", "lround", "llround", "trunc", "fmod", "remainder", "remquo",
    "copysign", "nan", "nextafter", "nexttoward", "fdim", "fmax", "fmin", "fma",
};

// The program entry, whose form the compiler checks.
constexpr std::string_view implementation[] = {"main"};

bool listed(Names names, std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); }

bool is_math_function(std::string_view name) {
    if (listed(math_functions, name)) return true;
    return (name.ends_with('f') || name.ends_with('l')) && listed(math_functions, name.substr(0, name.size() - 1));
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whole families: what the C standard keeps for the implementation and for
// the headers above, and the names the generated code numbers.
bool in_reserved_family(std::string_view name) {
    // "_" followed by a capital or a second "_" (_Bool, _Atomic, __builtin_*).
    if (name.size() >= 2 && name[0] == '_' && (name[1] == '_' || (name[1] >= 'A' && name[1] <= 'Z'))) return true;
    // <stdint.h>: int..._t and uint..._t types, INT.../UINT..._MAX, _MIN, _C.
    if ((name.starts_with("int") || name.starts_with("uint")) && name.ends_with("_t")) return true;
    if ((name.starts_with("INT") || name.starts_with("UINT")) &&
        (name.ends_with("_MAX") || name.ends_with("_MIN") || name.ends_with("_C"))) {
        return true;
    }
    // <math.h>: FP_ and a capital (FP_NAN, FP_ILOGB0, FP_FAST_FMA).
    if (name.size() > 3 && name.starts_with("FP_") && name[3] >= 'A' && name[3] <= 'Z') return true;
    // The module's macros.
    if (name.starts_with("VORN_")) return true;
    // The jump-table locals jr_addend_<address> and the tables section_<n>_funcs.
    if (name.starts_with("jr_addend_")) return true;
    constexpr std::string_view table_head = "section_", table_tail = "_funcs";
    return name.size() > table_head.size() + table_tail.size() && name.starts_with(table_head) &&
           name.ends_with(table_tail) &&
           all_digits(name.substr(table_head.size(), name.size() - table_head.size() - table_tail.size()));
}

}  // namespace

bool is_reserved_function_name(std::string_view name) {
    for (const Names names : std::initializer_list<Names>{keywords, generated, runtime, module_sources, integer_headers,
                                                          math_macros, implementation}) {
        if (listed(names, name)) return true;
    }
    return is_math_function(name) || in_reserved_family(name);
}

}  // namespace vrc_tool
