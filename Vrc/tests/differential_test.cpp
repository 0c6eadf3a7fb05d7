// Kernels compiled for the R4300, recompiled to C by the C generator, built
// with the host's gcc and clang and run on tables of inputs against the
// reference interpreter (registers and memory) and the same kernels compiled
// natively (results).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/mman.h>

#include <sstream>
#include <tuple>

#include "Vrc/src/cgenerator.h"
#include "libvrt/vrt.h"
#include "support/kernel_image.h"
#include "support/reference_run.h"
#include "support/tools.h"
#include "testing/build_paths.h"

namespace {

std::string read_source(const char* name) {
    const auto bytes =
        vrc_test::read_binary(std::filesystem::path(vorn::build_paths::test_source_dir()) / "data" / name);
    return std::string(bytes.begin(), bytes.end());
}

// The whole module as one C file: prototypes, then every function.
std::string recompile_all(const Vrc::SymbolContext& context) {
    // Builds the text in one stream. The prototypes go first because a kernel may call a function
    // whose body comes later in the file.
    std::ostringstream text;
    text << "#include \"Vrc/runtime/vrt_recomp.h\"\n";
    for (const auto& function : context.functions) {
        text << "VRT_FUNC void " << function.name << "(uint8_t* rdram, vrt_context* ctx);\n";
    }
    // One list per section for the generator to fill. The module holds just the functions in the
    // context, so an entry left in a list fails the test below.
    std::vector<std::vector<uint32_t>> statics(context.sections.size());
    for (size_t i = 0; i < context.functions.size(); ++i) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        // The name in the message tells which function failed.
        EXPECT_TRUE(Vrc::recompile_function_to_c(context, i, text, statics, false)) << context.functions[i].name;
    }
    for (const auto& list : statics) EXPECT_TRUE(list.empty());
    return text.str();
}

// Owns a dlopen handle for its scope. Function pointers taken from symbol() are valid only while
// the Library lives, so both libraries stay in scope for the whole kernel loop.
class Library {
public:
    // RTLD_NOW resolves undefined functions at load, so a missing runtime helper shows up as a
    // failed load and not in the middle of a kernel. RTLD_LOCAL keeps the names of the two
    // libraries apart, since both export the same kernel names.
    explicit Library(const std::filesystem::path& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    void* symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }
    explicit operator bool() const { return handle_ != nullptr; }
    // dlerror reports the latest failure and clears it, so call this right after the failed load.
    const char* error() const { return dlerror(); }

private:
    void* handle_;
};

// 4 GiB of zeroed guest address space with the image loaded.
class GuestSpace {
public:
    explicit GuestSpace(const vrc_test::KernelImage& image) {
        base_ = static_cast<uint8_t*>(
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
        // The image is big-endian, while guest memory holds each word in host order. Bytes 12 34
        // 56 78 become the word 0x12345678, which a little-endian host stores as 78 56 34 12.
        // Guest byte 0 is then at index 3, which is why byte accesses elsewhere use offset ^ 3.
        for (size_t i = 0; i + 4 <= image.bytes.size(); i += 4) {
            const uint32_t word = uint32_t{image.bytes[i]} << 24 | uint32_t{image.bytes[i + 1]} << 16 |
                                  uint32_t{image.bytes[i + 2]} << 8 | image.bytes[i + 3];
            std::memcpy(base_ + (image.base + i - 0x80000000u), &word, 4);
        }
    }
    ~GuestSpace() { munmap(base_, size_); }
    uint8_t* rdram() const { return base_; }

private:
    // 2 to the power of 32 bytes, so any 32-bit offset from the base lies inside the mapping.
    // MAP_NORESERVE keeps this cheap: only touched pages take memory.
    static constexpr size_t size_ = 0x100000000ull;
    uint8_t* base_;
};

// The name is looked up in the recompiled library, the native library and the image, so it must
// match a function in kernels.c.
struct Kernel {
    const char* name;
    // (a, b, memory seed): the arguments, and when the seed is not 0 the
    // pattern written into input_bytes before the call.
    std::vector<std::tuple<int, int, int>> inputs;
};

const std::vector<Kernel> kernels = {
    {"arith", {{0, 0, 0}, {1, 2, 0}, {-7, 3, 0}, {123456, -789, 0}, {0x7FFFFFFF, 1, 0}, {-0x7FFFFFFF - 1, 5, 0},
               {42, 0, 0}, {-0x7FFFFFFF - 1, -1, 0}}},
    {"wide", {{0, 0, 0}, {1, 2, 0}, {-7, 3, 0}, {123456, -789, 0}, {0x7FFFFFFF, 77, 0}, {-5, -9, 0}}},
    {"floats", {{0, 0, 0}, {1, 2, 0}, {-7, 3, 0}, {1000, -789, 0}, {33, 44, 0}}},
    {"dispatch", {{0, 5, 0}, {1, 5, 0}, {2, 5, 0}, {3, 77, 0}, {4, -3, 0}, {5, -300, 0}, {6, 1, 0}, {7, 0x1234, 0},
                  {8, 1, 0}, {-1, 1, 0}}},
    {"fib", {{0, 0, 0}, {1, 0, 0}, {10, 0, 0}, {20, 0, 0}}},
    {"memory_loop", {{3, 10, 0}, {-5, 64, 0}, {1000, 0, 0}, {7, 100, 0}}},
    {"unaligned", {{3, 10, 0}, {-5, 64, 0}, {100000, -3, 0}}},
    {"parse_input", {{0, 12, 1}, {1, 12, 7}, {3, 5, 200}, {2, 0, 9}, {7, 11, 0x5A}}},
};

// Writes the same 64 bytes to the interpreter's memory and to the guest's, so both runs start from
// equal data. Seed 0 leaves input_bytes as the image has them.
void fill_input(const vrc_test::KernelImage& image, int seed, mips_ref::Memory& reference, uint8_t* rdram) {
    if (seed == 0) return;
    const uint32_t base = image.symbols.at("input_bytes").vram;
    for (uint32_t i = 0; i < 64; ++i) {
        // The cast keeps the low 8 bits. With seed 1 and i = 5 the sum is 37 + 275 + 1 = 313,
        // which gives 57.
        const auto byte = static_cast<uint8_t>(seed * 37 + i * i * 11 + (i >> 2));
        reference.write8(base + i, byte);
        rdram[(base + i - vrc_test::guest_base) ^ 3] = byte;
    }
}

// Registers the kernel may leave behind: all GPRs but k0 and k1 (never
// used), and the FPU's even/odd pairs as 64-bit values.
void expect_same_state(const vrt_context& ctx, const mips_ref::CpuState& ref, const std::string& what) {
    // Walks the registers as an array, which relies on r0 to r31 being consecutive 64-bit fields
    // of vrt_context. The same holds for f0 to f31 below.
    const uint64_t* gpr = &ctx.r0;
    for (int r = 1; r < 32; ++r) {
        if (r == 26 || r == 27) continue;
        EXPECT_EQ(gpr[r], ref.gpr[r]) << what << ": r" << r;
    }
    const vrt_fpr* fpr = &ctx.f0;
    for (int f = 0; f < 32; f += 2) EXPECT_EQ(fpr[f].u64, ref.fpr_pair(f)) << what << ": f" << f;
}

// Guest memory from 0x80000000 to the end of the kernels' data (the stack
// is left out: a recompiled call does not write a return address into ra,
// so the ra a callee saves there differs by design).
void expect_same_memory(const uint8_t* rdram, const mips_ref::Memory& reference, uint32_t end,
                        const std::string& what) {
    // Reporting stops after eight differing bytes, so one wrong pointer doesn't flood the log.
    int differences = 0;
    for (uint32_t address = vrc_test::guest_base; address < end && differences < 8; ++address) {
        const uint8_t actual = rdram[(address - vrc_test::guest_base) ^ 3];
        const uint8_t expected = reference.read8(address);
        if (actual != expected) {
            ++differences;
            // int{} makes the stream print a number; a uint8_t would be printed as a character.
            ADD_FAILURE() << what << ": byte at 0x" << std::hex << address << " is " << int{actual} << ", expected "
                          << int{expected};
        }
    }
}

class Differential : public ::testing::TestWithParam<const char*> {};

TEST_P(Differential, RecompiledKernelsMatchTheInterpreterAndNativeCode) {
    const std::string host_cc = GetParam();
    if (!vrc_test::have_tool(vrc_test::mips_cc) || !vrc_test::have_tool(host_cc)) GTEST_SKIP() << "missing compiler";
    Vrc::disable_pseudo_instructions();
    vrc_test::TempDir dir;
    const std::string source = read_source("kernels.c");
    std::string error;
    const auto image = vrc_test::compile_kernel(source, dir.path(), error);
    ASSERT_TRUE(image) << error;
    const Vrc::SymbolContext context = vrc_test::context_from_image(*image);
    // Swallows what the generator prints. Each capture must be closed by GetCapturedStdout before
    // another can start.
    testing::internal::CaptureStdout();
    const std::string c_text = recompile_all(context);
    testing::internal::GetCapturedStdout();
    vrc_test::write_text(dir.path() / "recompiled.c", c_text);
    vrc_test::write_text(dir.path() / "native.c", source);

    const std::string repo =
        std::filesystem::path(vorn::build_paths::test_source_dir()).parent_path().parent_path().string();
    // With -Werror, any warning that is not switched off here fails the build of the generated C.
    // -Wno-unknown-warning-option lets the same list serve clang, which otherwise complains about
    // warning names it doesn't know.
    const std::string flags = fmt::format(
        "-std=c17 -O2 -fPIC -shared -Wall -Werror -Wno-unused-label -Wno-unused-variable -Wno-unused-but-set-variable "
        "-Wno-shift-overflow -Wno-unknown-warning-option -I{0} -I{0}/include",
        repo);
    const auto build = vrc_test::run(fmt::format("{} {} -o {}/recompiled.so {}/recompiled.c {}/data/test_runtime.c -lm",
                                                 host_cc, flags, dir.path().string(), dir.path().string(),
                                                 vorn::build_paths::test_source_dir()));
    ASSERT_EQ(build.exit_code, 0) << build.output.substr(0, 4000);
    // -fwrapv makes signed overflow wrap as it does in the MIPS registers. Without it inputs such
    // as 0x7FFFFFFF could give results that depend on the optimizer.
    const auto native = vrc_test::run(fmt::format("{} -O1 -fPIC -shared -fwrapv -o {}/native.so {}/native.c", host_cc,
                                                  dir.path().string(), dir.path().string()));
    ASSERT_EQ(native.exit_code, 0) << native.output;

    Library recompiled_lib(dir.path() / "recompiled.so");
    ASSERT_TRUE(recompiled_lib) << recompiled_lib.error();
    Library native_lib(dir.path() / "native.so");
    ASSERT_TRUE(native_lib) << native_lib.error();
    const uint32_t end = vrc_test::data_end(*image);
    for (const Kernel& kernel : kernels) {
        auto* recompiled = reinterpret_cast<vrt_func_t*>(recompiled_lib.symbol(kernel.name));
        auto* reference_native = reinterpret_cast<int (*)(int, int)>(native_lib.symbol(kernel.name));
        ASSERT_TRUE(recompiled && reference_native) << kernel.name;
        for (const auto& [a, b, seed] : kernel.inputs) {
            const std::string what = fmt::format("{}({}, {}) seed {}", kernel.name, a, b, seed);
            // Guest space and reference memory are rebuilt for each input, so globals written by
            // one call can't affect the next comparison.
            GuestSpace guest(*image);
            auto memory = vrc_test::memory_with_image(*image);
            fill_input(*image, seed, *memory, guest.rdram());
            mips_ref::Interpreter interpreter(*memory);
            const int32_t expected = vrc_test::call_reference(interpreter, *image, kernel.name, a, b);

            // Registers start at zero, then the stack pointer, return address and arguments are
            // set. They have to agree with the interpreter's starting state, because
            // expect_same_state also compares registers the kernel never touches.
            vrt_context ctx{};
            // Points at the 32-bit word next to f0.u32l, so that odd registers share storage with
            // the even register of their pair.
            ctx.f_odd = &ctx.f0.u32l + 1;
            ctx.r29 = vrc_test::sext32(vrc_test::stack_top);
            ctx.r31 = vrc_test::sext32(mips_ref::Interpreter::return_address);
            // 32-bit values are kept sign-extended in the 64-bit registers: -7 becomes
            // 0xFFFFFFFFFFFFFFF9. A zero-extended argument would fail the register comparison even
            // if the result were right.
            ctx.r4 = vrc_test::sext32(static_cast<uint32_t>(a));
            ctx.r5 = vrc_test::sext32(static_cast<uint32_t>(b));
            recompiled(guest.rdram(), &ctx);
            EXPECT_EQ(static_cast<int32_t>(ctx.r2), expected) << what;
            expect_same_state(ctx, interpreter.state(), what);
            expect_same_memory(guest.rdram(), *memory, end, what);
            // Native C has no defined INT_MIN / -1; the input memory exists only in the guest.
            const bool native_defined = seed == 0 && !(a == INT32_MIN && b == -1);
            // The native result is checked against the interpreter's. Since the recompiled result
            // was compared with the same value, all three must agree.
            if (native_defined) {
                EXPECT_EQ(expected, reference_native(a, b)) << what << " natively";
            }
        }
    }
}

// Runs the whole test once per host compiler. A missing compiler skips its own instance and not
// the other.
INSTANTIATE_TEST_SUITE_P(HostCompilers, Differential, ::testing::Values("gcc", "clang"));

}  // namespace
