// The test kernels three ways: compiled natively for x86-64 from their C
// source (the ceiling) and recompiled from MIPS through the C generator, both
// with the flags the game module is built with; qemu-mips timings come from
// recompiled_qemu.sh on the same inputs. Also the C generator's own speed in
// MIPS instructions per second.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Vrc/src/cgenerator.h"
#include "libvrt/vrt.h"
#include "support/kernel_image.h"
#include "support/tools.h"
#include "testing/build_paths.h"

namespace {

std::string read_source() {
    const auto bytes =
        vrc_test::read_binary(std::filesystem::path(vorn::build_paths::vrc_test_data_dir()) / "kernels.c");
    return std::string(bytes.begin(), bytes.end());
}

std::string recompile_all(const Vrc::SymbolContext& context) {
    std::ostringstream text;
    text << "#include \"Vrc/runtime/vrt_recomp.h\"\n";
    for (const auto& function : context.functions) {
        text << "VRT_FUNC void " << function.name << "(uint8_t* rdram, vrt_context* ctx);\n";
    }
    std::vector<std::vector<uint32_t>> statics(context.sections.size());
    for (size_t i = 0; i < context.functions.size(); ++i) {
        if (!Vrc::recompile_function_to_c(context, i, text, statics, false)) std::abort();
    }
    return text.str();
}

// The flags the setup library compiles the game module's sources with.
constexpr const char* module_flags =
    "-std=c17 -O2 -fno-strict-aliasing -ffp-contract=off -fexceptions -fvisibility=hidden -fPIC";

// The module hides its functions; the benchmark reaches them through exported
// aliases, so calls inside each library stay as direct as in the module.
std::string export_aliases(const Vrc::SymbolContext& context, const char* type) {
    std::string text;
    for (const auto& function : context.functions) {
        text += fmt::format("extern {0} bench_{1} __attribute__((alias(\"{1}\"), visibility(\"default\")));\n", type,
                            function.name);
    }
    return text;
}

// Both columns are built by gcc unless VORN_BENCH_CC names another compiler
// (the shipped module is built by clang through zig or the NDK).
std::string compiler() {
    const char* chosen = std::getenv("VORN_BENCH_CC");
    return chosen && *chosen ? chosen : "gcc";
}

// Everything built once: the image, both shared objects and guest memory.
struct Kernels {
    vrc_test::TempDir dir;
    std::optional<vrc_test::KernelImage> image;
    Vrc::SymbolContext context;
    void* native = nullptr;
    void* recompiled = nullptr;
    uint8_t* rdram = nullptr;
    bool ok = false;

    Kernels() {
        Vrc::disable_pseudo_instructions();
        std::string error;
        image = vrc_test::compile_kernel(read_source(), dir.path(), error);
        if (!image) return;
        context = vrc_test::context_from_image(*image);
        vrc_test::write_text(dir.path() / "recompiled.c",
                             recompile_all(context) + export_aliases(context, "vrt_func_t"));
        vrc_test::write_text(dir.path() / "native.c",
                             read_source() + "typedef int kernel_t(int, int);\n" + export_aliases(context, "kernel_t"));
        const std::string d = dir.path().string();
        const auto a = vrc_test::run(fmt::format(
            "{3} {2} -shared -w -I{0} -I{0}/include -o {1}/recompiled.so {1}/recompiled.c "
            "{0}/Vrc/tests/data/test_runtime.c -lm", vorn::build_paths::source_root(), d, module_flags, compiler()));
        const auto b = vrc_test::run(
            fmt::format("{2} {1} -fwrapv -shared -w -o {0}/native.so {0}/native.c", d, module_flags, compiler()));
        if (a.exit_code != 0 || b.exit_code != 0) {
            std::fprintf(stderr, "%s%s", a.output.c_str(), b.output.c_str());
            return;
        }
        native = dlopen((dir.path() / "native.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        recompiled = dlopen((dir.path() / "recompiled.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        void* memory = mmap(nullptr, 0x100000000ull, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (!native || !recompiled || memory == MAP_FAILED) return;
        rdram = static_cast<uint8_t*>(memory);
        for (size_t i = 0; i < image->bytes.size(); ++i) rdram[(image->base + i - 0x80000000u) ^ 3] = image->bytes[i];
        ok = true;
    }
};

Kernels& kernels() {
    static Kernels instance;
    return instance;
}

void* exported(void* library, const char* kernel) {
    return dlsym(library, fmt::format("bench_{}", kernel).c_str());
}

struct Input {
    const char* name;
    int a, b;
};
// The same inputs recompiled_qemu.sh uses.
const Input inputs[] = {{"fib", 24, 0}, {"memory_loop", 7, 64}, {"arith", 123456, -789}, {"wide", 0x7FFFFFFF, 77},
                        {"floats", 1000, -789}, {"dispatch", 3, 77}, {"unaligned", 100000, -3}};

void BM_Native(benchmark::State& state) {
    const Input& input = inputs[state.range(0)];
    auto& k = kernels();
    if (!k.ok) return state.SkipWithError("kernels did not build");
    auto* function = reinterpret_cast<int (*)(int, int)>(exported(k.native, input.name));
    if (!function) return state.SkipWithError("kernel not exported");
    for (auto _ : state) benchmark::DoNotOptimize(function(input.a, input.b));
    state.SetLabel(input.name);
}

void BM_Recompiled(benchmark::State& state) {
    const Input& input = inputs[state.range(0)];
    auto& k = kernels();
    if (!k.ok) return state.SkipWithError("kernels did not build");
    auto* function = reinterpret_cast<vrt_func_t*>(exported(k.recompiled, input.name));
    if (!function) return state.SkipWithError("kernel not exported");
    vrt_context ctx{};
    for (auto _ : state) {
        ctx.f_odd = &ctx.f0.u32l + 1;
        ctx.r29 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0x807FF000u)));
        ctx.r4 = static_cast<uint64_t>(static_cast<int64_t>(input.a));
        ctx.r5 = static_cast<uint64_t>(static_cast<int64_t>(input.b));
        function(k.rdram, &ctx);
        benchmark::DoNotOptimize(ctx.r2);
    }
    state.SetLabel(input.name);
}

// The C generator alone, printing every kernel function into memory.
void BM_CGenerator(benchmark::State& state) {
    auto& k = kernels();
    if (!k.image) return state.SkipWithError("kernels did not build");
    size_t words = 0;
    for (const auto& function : k.context.functions) words += function.words.size();
    std::vector<std::vector<uint32_t>> statics(k.context.sections.size());
    for (auto _ : state) {
        std::ostringstream text;
        for (size_t i = 0; i < k.context.functions.size(); ++i) {
            Vrc::recompile_function_to_c(k.context, i, text, statics, false);
        }
        benchmark::DoNotOptimize(text.tellp());
    }
    state.counters["mips_instructions_per_s"] =
        benchmark::Counter(static_cast<double>(words * state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Native)->DenseRange(0, std::size(inputs) - 1);
BENCHMARK(BM_Recompiled)->DenseRange(0, std::size(inputs) - 1);
BENCHMARK(BM_CGenerator);

}  // namespace

BENCHMARK_MAIN();
