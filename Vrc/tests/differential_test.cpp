// Kernels compiled for the R4300, recompiled to C by the C generator, built
// with the host's gcc and clang and run on tables of inputs against the same
// kernels compiled natively.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/mman.h>

#include <sstream>

#include "Vrc/src/cgenerator.h"
#include "libvrt/vrt.h"
#include "support/kernel_image.h"
#include "support/tools.h"

namespace {

constexpr uint32_t stack_top = 0x807FF000;

std::string read_source(const char* name) {
    const auto bytes = vrc_test::read_binary(std::filesystem::path(VORN_TEST_SOURCE_DIR) / "data" / name);
    return std::string(bytes.begin(), bytes.end());
}

// The whole module as one C file: prototypes, then every function.
std::string recompile_all(const Vrc::SymbolContext& context) {
    std::ostringstream text;
    text << "#include \"Vrc/runtime/vrt_recomp.h\"\n";
    for (const auto& function : context.functions) {
        text << "VRT_FUNC void " << function.name << "(uint8_t* rdram, vrt_context* ctx);\n";
    }
    std::vector<std::vector<uint32_t>> statics(context.sections.size());
    for (size_t i = 0; i < context.functions.size(); ++i) {
        EXPECT_TRUE(Vrc::recompile_function_to_c(context, i, text, statics, false)) << context.functions[i].name;
    }
    for (const auto& list : statics) EXPECT_TRUE(list.empty());
    return text.str();
}

class Library {
public:
    explicit Library(const std::filesystem::path& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    void* symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }
    explicit operator bool() const { return handle_ != nullptr; }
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
        for (size_t i = 0; i + 4 <= image.bytes.size(); i += 4) {
            const uint32_t word = uint32_t{image.bytes[i]} << 24 | uint32_t{image.bytes[i + 1]} << 16 |
                                  uint32_t{image.bytes[i + 2]} << 8 | image.bytes[i + 3];
            std::memcpy(base_ + (image.base + i - 0x80000000u), &word, 4);
        }
    }
    ~GuestSpace() { munmap(base_, size_); }
    uint8_t* rdram() const { return base_; }

private:
    static constexpr size_t size_ = 0x100000000ull;
    uint8_t* base_;
};

struct Kernel {
    const char* name;
    std::vector<std::pair<int, int>> inputs;
};

const std::vector<Kernel> kernels = {
    {"arith", {{0, 0}, {1, 2}, {-7, 3}, {123456, -789}, {0x7FFFFFFF, 1}, {-0x7FFFFFFF - 1, 5}, {42, 0}}},
    {"wide", {{0, 0}, {1, 2}, {-7, 3}, {123456, -789}, {0x7FFFFFFF, 77}, {-5, -9}}},
    {"floats", {{0, 0}, {1, 2}, {-7, 3}, {1000, -789}, {33, 44}}},
    {"dispatch", {{0, 5}, {1, 5}, {2, 5}, {3, 77}, {4, -3}, {5, -300}, {6, 1}, {7, 0x1234}, {8, 1}, {-1, 1}}},
    {"fib", {{0, 0}, {1, 0}, {10, 0}, {20, 0}}},
    {"memory_loop", {{3, 10}, {-5, 64}, {1000, 0}, {7, 100}}},
    {"unaligned", {{3, 10}, {-5, 64}, {100000, -3}}},
};

class Differential : public ::testing::TestWithParam<const char*> {};

TEST_P(Differential, RecompiledKernelsMatchNative) {
    const std::string host_cc = GetParam();
    if (!vrc_test::have_tool(vrc_test::mips_cc) || !vrc_test::have_tool(host_cc)) GTEST_SKIP() << "missing compiler";
    Vrc::disable_pseudo_instructions();
    vrc_test::TempDir dir;
    const std::string source = read_source("kernels.c");
    std::string error;
    const auto image = vrc_test::compile_kernel(source, dir.path(), error);
    ASSERT_TRUE(image) << error;
    const Vrc::SymbolContext context = vrc_test::context_from_image(*image);
    testing::internal::CaptureStdout();
    const std::string c_text = recompile_all(context);
    testing::internal::GetCapturedStdout();
    vrc_test::write_text(dir.path() / "recompiled.c", c_text);
    vrc_test::write_text(dir.path() / "native.c", source);

    const std::string repo = std::filesystem::path(VORN_TEST_SOURCE_DIR).parent_path().parent_path().string();
    const std::string flags = fmt::format(
        "-std=c17 -O2 -fPIC -shared -Wall -Werror -Wno-unused-label -Wno-unused-variable -Wno-unused-but-set-variable "
        "-Wno-shift-overflow -Wno-unknown-warning-option -I{0} -I{0}/include",
        repo);
    const auto build = vrc_test::run(fmt::format("{} {} -o {}/recompiled.so {}/recompiled.c {}/data/test_runtime.c -lm",
                                                 host_cc, flags, dir.path().string(), dir.path().string(),
                                                 VORN_TEST_SOURCE_DIR));
    ASSERT_EQ(build.exit_code, 0) << build.output.substr(0, 4000);
    const auto native = vrc_test::run(fmt::format("{} -O1 -fPIC -shared -fwrapv -o {}/native.so {}/native.c", host_cc,
                                                  dir.path().string(), dir.path().string()));
    ASSERT_EQ(native.exit_code, 0) << native.output;

    Library recompiled_lib(dir.path() / "recompiled.so");
    ASSERT_TRUE(recompiled_lib) << recompiled_lib.error();
    Library native_lib(dir.path() / "native.so");
    ASSERT_TRUE(native_lib) << native_lib.error();
    GuestSpace guest(*image);
    for (const Kernel& kernel : kernels) {
        auto* recompiled = reinterpret_cast<vrt_func_t*>(recompiled_lib.symbol(kernel.name));
        auto* reference = reinterpret_cast<int (*)(int, int)>(native_lib.symbol(kernel.name));
        ASSERT_TRUE(recompiled && reference) << kernel.name;
        for (const auto& [a, b] : kernel.inputs) {
            vrt_context ctx{};
            ctx.f_odd = &ctx.f0.u32l + 1;
            ctx.r29 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(stack_top)));
            ctx.r4 = static_cast<uint64_t>(static_cast<int64_t>(a));
            ctx.r5 = static_cast<uint64_t>(static_cast<int64_t>(b));
            recompiled(guest.rdram(), &ctx);
            EXPECT_EQ(static_cast<int32_t>(ctx.r2), reference(a, b)) << kernel.name << "(" << a << ", " << b << ")";
            // 32-bit results stay sign-extended in the 64-bit register.
            EXPECT_EQ(ctx.r2, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ctx.r2))));
            EXPECT_EQ(ctx.r29, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(stack_top))));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HostCompilers, Differential, ::testing::Values("gcc", "clang"));

}  // namespace
