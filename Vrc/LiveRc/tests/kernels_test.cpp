// C kernels compiled for the R4300 with the MIPS cross compiler, recompiled
// by the live generator and run on guest memory, against the reference
// interpreter (results and the data they leave in memory) and against the
// same kernels built for the host: arithmetic, 64-bit values, floats, a
// switch with a jump table, recursion through direct calls, memory loops and
// packed structs.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fmt/format.h>

#include "support/kernel_image.h"
#include "support/live_harness.h"
#include "support/reference_run.h"
#include "support/tools.h"
#include "testing/build_paths.h"

namespace {

using namespace live_test;

// The name serves twice: it finds the guest function in the symbol context and the host function
// through dlsym, so it must match the C symbol exactly.
struct Kernel {
    const char* name;
    std::vector<std::pair<int, int>> inputs;
};

// The inputs include signed overflow (0x7FFFFFFF with 1), a zero second operand, and selectors on
// both sides of the 0 to 8 run for the dispatch kernel. INT_MIN is spelled -0x7FFFFFFF - 1 because
// the literal 0x80000000 is unsigned and would not fit an int inside braces.
const std::vector<Kernel> kernels = {
    {"arith", {{0, 0}, {1, 2}, {-7, 3}, {123456, -789}, {0x7FFFFFFF, 1}, {-0x7FFFFFFF - 1, 5}, {42, 0}}},
    {"wide", {{0, 0}, {1, 2}, {-7, 3}, {123456, -789}, {0x7FFFFFFF, 77}, {-5, -9}}},
    {"floats", {{0, 0}, {1, 2}, {-7, 3}, {1000, -789}, {33, 44}}},
    {"dispatch", {{0, 5}, {1, 5}, {2, 5}, {3, 77}, {4, -3}, {5, -300}, {6, 1}, {7, 0x1234}, {8, 1}, {-1, 1}}},
    {"fib", {{0, 0}, {1, 0}, {10, 0}, {20, 0}}},
    {"memory_loop", {{3, 10}, {-5, 64}, {1000, 0}, {7, 100}}},
    {"unaligned", {{3, 10}, {-5, 64}, {100000, -3}}},
};

TEST(LiveKernels, KernelsMatchTheInterpreterAndTheHostBuild) {
    if (!vrc_test::have_tool(vrc_test::mips_cc) || !vrc_test::have_tool("gcc")) GTEST_SKIP() << "missing compiler";
    Vrc::disable_pseudo_instructions();
    vrc_test::TempDir dir;
    const auto source_bytes =
        vrc_test::read_binary(std::filesystem::path(vorn::build_paths::vrc_test_data_dir()) / "kernels.c");
    const std::string source(source_bytes.begin(), source_bytes.end());
    std::string error;
    const auto image = vrc_test::compile_kernel(source, dir.path(), error);
    ASSERT_TRUE(image) << error;
    const Vrc::SymbolContext context = vrc_test::context_from_image(*image);
    // Whatever the recompilation prints is swallowed to keep the test output readable; the capture
    // must be closed again before the assertions report anything.
    testing::internal::CaptureStdout();
    const BuiltModule built = build_module(context, recording_bindings());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(built.all_recompiled);
    ASSERT_TRUE(built.module.good);

    vrc_test::write_text(dir.path() / "native.c", source);
    // With -fwrapv signed overflow wraps in the host build as it does in MIPS addu. Without it gcc
    // may assume overflow cannot happen, and the host result for inputs such as 0x7FFFFFFF and 1
    // would be no reference.
    const auto native = vrc_test::run(fmt::format("gcc -O1 -fPIC -shared -fwrapv -o {0}/native.so {0}/native.c",
                                                  dir.path().string()));
    ASSERT_EQ(native.exit_code, 0) << native.output;
    void* library = dlopen((dir.path() / "native.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);

    // The guest machine and the interpreter memory start from the same image and serve every
    // kernel and input. Globals carry over from call to call, so each side must get the same calls
    // in the same order, or the byte comparison below drifts apart.
    GuestMachine machine;
    vrt::write_guest_bytes(machine.rdram(), image->base, image->bytes.data(), image->bytes.size());
    const auto reference_memory = vrc_test::memory_with_image(*image);
    mips_ref::Interpreter interpreter(*reference_memory);
    const uint32_t data_end = vrc_test::data_end(*image);
    for (const Kernel& kernel : kernels) {
        vrt_func_t* recompiled = nullptr;
        // Module functions are stored under the same index as the context's functions. A name that
        // is not found leaves the pointer null, which the assertion below catches.
        for (size_t i = 0; i < context.functions.size(); ++i) {
            if (context.functions[i].name == kernel.name) recompiled = built.module.functions[i];
        }
        auto* reference = reinterpret_cast<int (*)(int, int)>(dlsym(library, kernel.name));
        ASSERT_TRUE(recompiled && reference) << kernel.name;
        for (const auto& [a, b] : kernel.inputs) {
            vrt_context& ctx = machine.ctx();
            // Registers start from zero for each input while guest memory is kept. The FR mode is
            // set after this reset, which would wipe anything it stores in the context.
            ctx = vrt_context{};
            machine.set_fr(true);
            // A 32-bit address sits sign-extended in a 64-bit register, so the stack pointer
            // becomes 0xFFFFFFFF807FF000. The arguments are widened the same way: -7 becomes
            // 0xFFFFFFFFFFFFFFF9.
            const auto stack_top = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0x807FF000)));
            ctx.r29 = stack_top;
            ctx.r4 = static_cast<uint64_t>(static_cast<int64_t>(a));
            ctx.r5 = static_cast<uint64_t>(static_cast<int64_t>(b));
            machine.call(recompiled);
            EXPECT_EQ(static_cast<int32_t>(ctx.r2), reference(a, b)) << kernel.name << "(" << a << ", " << b << ")";
            // This call also brings the interpreter's memory up to date, so it has to come before
            // the comparison of the bytes.
            EXPECT_EQ(static_cast<int32_t>(ctx.r2), vrc_test::call_reference(interpreter, *image, kernel.name, a, b))
                << kernel.name << "(" << a << ", " << b << ") against the interpreter";
            // A kernel must return with its stack pointer where it was, also after recursion.
            EXPECT_EQ(ctx.r29, stack_top) << kernel.name;
            // The data the kernel left: globals in the guest byte layout.
            std::vector<uint8_t> live_data(data_end - image->base);
            vrt::read_guest_bytes(machine.rdram(), image->base, live_data.data(), live_data.size());
            for (uint32_t offset = 0; offset < live_data.size(); ++offset) {
                // One differing byte is reported per call and the scan stops, since a wrong word
                // would otherwise flood the log; the failure is not fatal, so the remaining inputs
                // still run.
                if (live_data[offset] != reference_memory->read8(image->base + offset)) {
                    ADD_FAILURE() << kernel.name << ": guest byte at " << std::hex << image->base + offset;
                    break;
                }
            }
        }
    }
    dlclose(library);
}

}  // namespace
