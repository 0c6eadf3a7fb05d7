#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "desktop/game/module_binding.h"
#include "desktop/game/shared_object.h"
#include "desktop/module_loader.h"
#include "desktop/tests/fake_module/fake_modules.h"

namespace vorn::desktop::game {
namespace {

using vorn::desktop::testing::fake_module;
using vorn::desktop::testing::fake_rom_sha1;
using vorn::desktop::testing::ScratchFolder;

// Turns both outcomes into text, so a table of cases can hold "(bound)" beside the refusals. Only
// ModuleError is caught; another exception type fails the calling test.
std::string open_error(const std::filesystem::path& path) {
    try {
        open_module(path, fake_rom_sha1);
    } catch (const ModuleError& e) {
        return e.what();
    }
    return "(bound)";
}

TEST(ModuleBinding, EveryBrokenVariantFailsWithItsMessage) {
    const std::string layout = "Game module data layout does not match this application; rebuild the game module";
    const std::string other_rom = "Game module was generated from a different ROM than this application supports";
    struct Case {
        std::string variant;
        std::string message;
    };
    // These two messages begin with the module's own path, so they can only be put together at run
    // time.
    const std::string no_export = fake_module("NO_EXPORT").string();
    const std::string init_null = fake_module("INIT_NULL").string();
    const std::vector<Case> cases = {
        // abi 2 wins over the layout and count faults the same module has.
        {"ABI_2", "Game module ABI 2 does not match this application (ABI 1); rebuild the game module"},
        {"DESCRIPTOR_72", layout},
        {"ZERO_SECTIONS", "Game module is incomplete"},
        {"SHA1_UPPER", other_rom},
        {"SHA1_TRAILING_BLANK", other_rom},
        {"SHA1_EMPTY", other_rom},
        {"NO_EXPORT", no_export + " is not a game module (vorn_module_init not found)"},
        {"INIT_NULL", init_null + " refused this application (ABI mismatch); rebuild the game module"},
        {"good", "(bound)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open_error(fake_module(c.variant)), c.message) << c.variant;
    }
}

TEST(ModuleBinding, GoodModuleIsCheckedAndKeptLoaded) {
    const ModuleDescriptor* descriptor = open_module(fake_module("good"), fake_rom_sha1);
    // The descriptor is read after open_module has returned, which works only while the library
    // stays mapped.
    EXPECT_EQ(descriptor->entrypoint_vram, 0);  // not checked
    EXPECT_EQ(descriptor->section_count, 1u);
    EXPECT_EQ(descriptor->sections[0].num_funcs, 2u);
    EXPECT_STREQ(descriptor->rom_sha1, fake_rom_sha1.c_str());
}

TEST(ModuleBinding, LibraryWithoutExportFailsBeforeTheTableIsBuilt) {
    EXPECT_THROW(open_module(fake_module("NO_EXPORT"), fake_rom_sha1), ModuleError);
    // The refusal above must not have built the table. This holds only if nothing earlier in the
    // process built it, so the good module has to come second.
    EXPECT_FALSE(host_api_built());
    open_module(fake_module("good"), fake_rom_sha1);
    EXPECT_TRUE(host_api_built());
}

// Reads a data symbol of an already loaded fake module.
template <class T>
T module_symbol(const std::filesystem::path& path, const char* name) {
    // RTLD_NOLOAD yields a handle only for a library already in the process, so a null result here
    // means the module was not kept loaded.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(library, nullptr);
    // dlsym gives the address of the variable, hence the read through T*. The value is copied out
    // before dlclose gives the handle back.
    T value = *static_cast<T*>(dlsym(library, name));
    dlclose(library);
    return value;
}

TEST(ModuleBinding, EveryBindSeesTheSameTable) {
    // A refused module (as an imported file would be) and then a good one.
    EXPECT_THROW(open_module(fake_module("SHA1_UPPER"), fake_rom_sha1), ModuleError);
    open_module(fake_module("good"), fake_rom_sha1);
    const auto* table = module_symbol<const vorn_host_api*>(fake_module("good"), "fake_module_host");
    // Compares addresses, not contents: an equal copy of the table would fail.
    EXPECT_EQ(table, &host_api());
    uint32_t header[2];
    // Reads the first eight bytes as two 32-bit words, independent of the member names in the
    // table's type.
    std::memcpy(header, table, sizeof header);
    EXPECT_EQ(header[0], 1u);
    EXPECT_EQ(header[1], 592u);
}

TEST(ModuleBinding, HostTableHasADistinctPointerInEverySlot) {
    const HostApi& api = host_api();
    void* slots[host_api_slot_count];
    // The pointers start after the two 32-bit header words, hence the 8.
    std::memcpy(slots, reinterpret_cast<const uint8_t*>(&api) + 8, sizeof slots);
    std::set<void*> distinct;
    for (unsigned slot = 0; slot < host_api_slot_count; ++slot) {
        EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
        distinct.insert(slots[slot]);
    }
    // The set drops duplicates: two slots sharing one function would leave it one short of the
    // slot count.
    EXPECT_EQ(distinct.size(), host_api_slot_count);
}

// Copies the good module with some header bytes changed.
std::filesystem::path patched_module(const std::filesystem::path& folder, const std::string& name, size_t offset,
                                     std::vector<uint8_t> bytes) {
    std::ifstream in(fake_module("good"), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Overwrites in place and keeps the length, so offset plus bytes must lie inside the file:
    // {183, 0} at 18 replaces bytes 18 and 19.
    std::memcpy(content.data() + offset, bytes.data(), bytes.size());
    const std::filesystem::path path = folder / name;
    // The unnamed stream is closed at the end of this statement, so the file is complete when its
    // path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

TEST(ModuleBinding, OnlyX86_64SharedObjectsReachTheLoader) {
    ScratchFolder scratch;
    struct Case {
        std::string name;
        size_t offset;
        std::vector<uint8_t> bytes;
        std::string reason;
    };
    // The offsets are those of the ELF header: 0 the magic, 4 the class (1 is 32-bit), 5 the byte
    // order (2 is big-endian), 16 the file type (2 is an executable) and 18 the machine (183 is
    // AArch64). The last two fields are two bytes wide, low byte first.
    const std::vector<Case> cases = {
        {"script.so", 0, {'#', '!', '/', 'b'}, " is not an ELF shared object"},
        {"elf32.so", 4, {1}, " is not built for x86-64 (64-bit, little-endian)"},
        {"bigendian.so", 5, {2}, " is not built for x86-64 (64-bit, little-endian)"},
        {"arm64.so", 18, {183, 0}, " is not built for x86-64 (64-bit, little-endian)"},
        {"executable.so", 16, {2, 0}, " is not a shared object"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = patched_module(scratch.path(), c.name, c.offset, c.bytes);
        // The path appears twice: once in the loader's prefix and once at the start of the header
        // check's own text.
        EXPECT_EQ(open_error(path), "Cannot load game module " + path.string() + ": " + path.string() + c.reason)
            << c.name;
    }
    const std::filesystem::path tiny = scratch.path() / "tiny.so";
    std::ofstream(tiny) << "ELF";
    EXPECT_EQ(elf_shared_object_problem(tiny), tiny.string() + " is not an ELF shared object (too short or unreadable)");
    // An empty string means that no problem was found.
    EXPECT_EQ(elf_shared_object_problem(fake_module("good")), "");
}

}  // namespace
}  // namespace vorn::desktop::game
