// Code mods made from a MIPS object file of the cross compiler: its code and
// data become one relocatable section, its functions the mod's functions, its
// undefined symbols imports from the base game ("*"), and a short description
// names what the mod exports, hooks, replaces and listens to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/mod_kit/mips_object.h"
#include "testing/mod_kit/vmod_writer.h"

namespace vorn::testing::mod_kit {

// A base-game function, named by its section's ROM address and its address.
struct BaseFunction {
    uint32_t section_vrom = 0;
    uint32_t vram = 0;
};

struct ModHook {
    std::string function;  // the mod's function that runs
    BaseFunction target;
    bool at_return = false;
};

struct ModReplacement {
    std::string function;
    BaseFunction target;
    bool force = false;
};

struct ModCallback {
    std::string function;
    std::string dependency;  // "*", "." or a mod id
    std::string event;
};

struct ModCodeDescription {
    std::vector<std::string> exports;
    std::vector<ModHook> hooks;
    std::vector<ModReplacement> replacements;
    std::vector<ModCallback> callbacks;
};

// Where the packed section is linked; the loader moves it to its placement.
constexpr uint32_t packed_section_vram = 0x80800000;

// "mod_syms.bin" and "mod_binary.bin" for the object. Throws
// std::runtime_error for what a mod cannot carry: a relocation type other than
// R_MIPS_32, R_MIPS_26 and paired R_MIPS_HI16/LO16, a data or address
// relocation against an import, or a description naming no function.
std::vector<ModFile> pack_mips_mod(const MipsElf& object, const ModCodeDescription& description);

}  // namespace vorn::testing::mod_kit
