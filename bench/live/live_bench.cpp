// The test kernels recompiled by the live generator, beside the same kernels
// recompiled through the C generator and built at -O2 (the baseline, as in
// bench_recompiled), and the live generator's own speed in MIPS instructions
// per second (recompilation plus finishing the module).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/mman.h>

#include <cstdlib>
#include <sstream>

#include "Vrc/LiveRc/live_generator.h"
#include "Vrc/src/cgenerator.h"
#include "Vrc/src/recompilation.h"
#include "libvrt/vrt.h"
#include "support/kernel_image.h"
#include "support/tools.h"
#include "testing/build_paths.h"

namespace {

// Marked noreturn because it ends in abort; that is what lets the get_function and
// cop0_status_read stubs below promise a value yet have no return statement.
[[noreturn]] void unexpected(const char* what) {
    std::fprintf(stderr, "unexpected runtime call: %s\n", what);
    std::abort();
}

// Each hook set here aborts with its name, so a kernel that reaches the runtime through one of
// them stops the whole benchmark instead of being timed doing something else. A kernel added to
// the inputs must therefore not depend on these hooks.
Vrc::LiveRuntimeBindings bench_bindings() {
    Vrc::LiveRuntimeBindings b;
    b.switch_error = [](const char*, uint32_t, uint32_t) { unexpected("switch_error"); };
    b.do_break = [](uint32_t) { unexpected("do_break"); };
    b.get_function = [](int32_t) -> vrt_func_t* { unexpected("get_function"); };
    b.pause_self = [](uint8_t*) { unexpected("pause_self"); };
    b.trigger_event = [](uint8_t*, vrt_context*, uint32_t) { unexpected("event"); };
    b.cop0_status_read = [](vrt_context*) -> uint32_t { unexpected("status"); };
    b.cop0_status_write = [](vrt_context*, uint32_t) { unexpected("status"); };
    b.trigger_hook = [](uint8_t*, vrt_context*, size_t) { unexpected("hook"); };
    return b;
}

// Recompiles the functions in index order, the order in which Kernels::live_function later pairs
// names with entry points. The first failure ends the loop, but the module is still finished and
// returned, so a caller that wants to run the code has to look at its good flag first.
Vrc::LiveCodeModule live_module(const Vrc::SymbolContext& context) {
    Vrc::LiveGenerator generator(context.functions.size(), bench_bindings());
    std::ostringstream scratch;  // text output that live code does not use: one stream for the module
    for (size_t i = 0; i < context.functions.size(); ++i) {
        if (!Vrc::live_recompile_one_function(generator, context, i, scratch, {}, true)) break;
    }
    return generator.finish_module();
}

struct Kernels {
    // Declared first and so destroyed last, after the members built from the files in it.
    vrc_test::TempDir dir;
    std::optional<vrc_test::KernelImage> image;
    Vrc::SymbolContext context;
    Vrc::LiveCodeModule live;
    void* recompiled = nullptr;
    uint8_t* rdram = nullptr;
    // Stays false after each early return of the constructor. The benchmarks that run kernels need
    // it, while the two that time recompilation ask only for image, since context is filled right
    // after it and they need neither gcc's output nor guest memory.
    bool ok = false;

    Kernels() {
        Vrc::disable_pseudo_instructions();
        const auto bytes =
            vrc_test::read_binary(std::filesystem::path(vorn::build_paths::vrc_test_data_dir()) / "kernels.c");
        std::string error;
        image = vrc_test::compile_kernel(std::string(bytes.begin(), bytes.end()), dir.path(), error);
        if (!image) return;
        context = vrc_test::context_from_image(*image);
        live = live_module(context);
        std::ostringstream text;
        text << "#include \"Vrc/runtime/vrt_recomp.h\"\n";
        std::vector<std::vector<uint32_t>> statics(context.sections.size());
        // Prototypes for all functions come before the first body, so a kernel can call one that
        // is defined further down in the generated C.
        for (size_t i = 0; i < context.functions.size(); ++i) {
            text << "VRT_FUNC void " << context.functions[i].name << "(uint8_t* rdram, vrt_context* ctx);\n";
        }
        for (size_t i = 0; i < context.functions.size(); ++i) {
            if (!Vrc::recompile_function_to_c(context, i, text, statics, false)) return;
        }
        vrc_test::write_text(dir.path() / "recompiled.c", text.str());
        // {0} is the source root and {1} the temporary folder. The test runtime is compiled into
        // the same library, to supply what the generated C calls.
        const auto built = vrc_test::run(fmt::format(
            "gcc -std=c17 -O2 -fPIC -shared -w -I{0} -I{0}/include -o {1}/recompiled.so {1}/recompiled.c "
            "{0}/Vrc/tests/data/test_runtime.c -lm",
            vorn::build_paths::source_root(), dir.path().string()));
        if (built.exit_code != 0) return;
        // RTLD_NOW resolves the library's functions at load, so a missing one shows up here as a
        // null handle and not in the middle of a timed run.
        recompiled = dlopen((dir.path() / "recompiled.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        // Reserves 4 GiB of zeroed address space; with MAP_NORESERVE only pages that are touched
        // take up memory.
        rdram = static_cast<uint8_t*>(mmap(nullptr, 0x100000000ull, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
        // The image's base address minus 0x80000000 gives the offset in rdram, and the XOR with 3
        // reverses the bytes within each aligned word: offset 0 goes to 3, 1 to 2, 4 to 7. Bytes
        // 12 34 56 78 are thus stored as 78 56 34 12, which a little-endian host loads as
        // 0x12345678.
        for (size_t i = 0; i < image->bytes.size(); ++i) rdram[(image->base + i - 0x80000000u) ^ 3] = image->bytes[i];
        ok = live.good && recompiled && rdram != MAP_FAILED;
    }

    // Relies on live.functions having the same order as context.functions. An unknown name gives
    // null.
    vrt_func_t* live_function(const char* name) const {
        for (size_t i = 0; i < context.functions.size(); ++i) {
            if (context.functions[i].name == name) return live.functions[i];
        }
        return nullptr;
    }
};

// Built on the first call and shared from then on. The benchmarks call it before their timing
// loops, so the compilation is not measured.
Kernels& kernels() {
    static Kernels instance;
    return instance;
}

struct Input {
    const char* name;
    int a, b;
};
// The inputs of bench_recompiled and recompiled_qemu.sh.
const Input inputs[] = {{"fib", 24, 0}, {"memory_loop", 7, 64}, {"arith", 123456, -789}, {"wide", 0x7FFFFFFF, 77},
                        {"floats", 1000, -789}, {"dispatch", 3, 77}, {"unaligned", 100000, -3}};

// Both versions of a kernel run through this loop with the same rdram, which is not reset between
// calls; only the registers set below are. Values are sign-extended to 64 bits as the guest's
// registers hold them: 0x807FF000 becomes 0xFFFFFFFF807FF000, and -789 becomes 0xFFFFFFFFFFFFFCEB.
void run_kernel(benchmark::State& state, vrt_func_t* function, uint8_t* rdram) {
    const Input& input = inputs[state.range(0)];
    vrt_context ctx{};
    for (auto _ : state) {
        // Points into ctx itself, at the 32-bit word after the low half of f0, so a copied context
        // would still refer to the old one.
        ctx.f_odd = &ctx.f0.u32l + 1;
        ctx.r29 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0x807FF000u)));
        ctx.r4 = static_cast<uint64_t>(static_cast<int64_t>(input.a));
        ctx.r5 = static_cast<uint64_t>(static_cast<int64_t>(input.b));
        function(rdram, &ctx);
        benchmark::DoNotOptimize(ctx.r2);
    }
    state.SetLabel(input.name);
}

void BM_RecompiledC(benchmark::State& state) {
    auto& k = kernels();
    if (!k.ok) return state.SkipWithError("kernels did not build");
    run_kernel(state, reinterpret_cast<vrt_func_t*>(dlsym(k.recompiled, inputs[state.range(0)].name)), k.rdram);
}

void BM_Live(benchmark::State& state) {
    auto& k = kernels();
    if (!k.ok) return state.SkipWithError("kernels did not build");
    run_kernel(state, k.live_function(inputs[state.range(0)].name), k.rdram);
}

// Recompiling every kernel function into one module and finishing it.
void BM_LiveGenerator(benchmark::State& state) {
    auto& k = kernels();
    if (!k.image) return state.SkipWithError("kernels did not build");
    size_t words = 0;
    for (const auto& function : k.context.functions) words += function.words.size();
    for (auto _ : state) {
        // The module is destroyed at the end of each iteration, so releasing it is part of the
        // measured time.
        Vrc::LiveCodeModule module = live_module(k.context);
        benchmark::DoNotOptimize(module.code);
    }
    // words covers one pass over the kernels: 500 words and 200 iterations would make 100000
    // instructions, which kIsRate divides by the measured time.
    state.counters["mips_instructions_per_s"] =
        benchmark::Counter(static_cast<double>(words * state.iterations()), benchmark::Counter::kIsRate);
}

// The shared front end alone (decoding, labels, jump tables), through an emitter that emits nothing: the part of the live
// generator's time that is not native code emission.
class NullGenerator final : public Vrc::Generator {
public:
    // The empty overrides leave only the cost of the virtual calls and of preparing their
    // arguments.
    void gen_binary_op(const Vrc::BinaryOperation&, const Vrc::InstructionOperands&) override {}
    void gen_unary_op(const Vrc::UnaryOperation&, const Vrc::InstructionOperands&) override {}
    void gen_store_op(const Vrc::StoreOperation&, const Vrc::InstructionOperands&) override {}
    void gen_function_begin(const std::string&, size_t) override {}
    void gen_function_end() override {}
    void gen_call_by_address(uint32_t) override {}
    void gen_call_by_register(int) override {}
    void gen_call_reference_symbol(const Vrc::SymbolContext&, uint16_t, size_t, uint32_t) override {}
    void gen_call_function(const Vrc::SymbolContext&, size_t) override {}
    void gen_call_named(const std::string&) override {}
    void gen_goto(const std::string&) override {}
    void gen_label(const std::string&) override {}
    void gen_jump_addend(const Vrc::JumpTable&, int) override {}
    void gen_branch_open(const Vrc::BranchCondition&, const Vrc::InstructionOperands&) override {}
    void gen_branch_close() override {}
    void gen_switch_open(const Vrc::SymbolContext&, const Vrc::JumpTable&, int) override {}
    void gen_switch_case(int, const std::string&) override {}
    void gen_switch_error(uint32_t, uint32_t) override {}
    void gen_switch_close() override {}
    void gen_return(const Vrc::SymbolContext&, size_t) override {}
    void gen_check_fpu_mode(int) override {}
    void gen_check_nan(int, bool) override {}
    void gen_cop0_status_read(int) override {}
    void gen_cop0_status_write(int) override {}
    void gen_fpu_control_read(int) override {}
    void gen_fpu_control_write(int) override {}
    void gen_mul_div(Vrc::InstrId, int, int) override {}
    void gen_syscall(uint32_t) override {}
    void gen_break(uint32_t) override {}
    void gen_pause_self() override {}
    void gen_trigger_event(uint32_t) override {}
    void gen_comment(const std::string&) override {}
    bool wants_comments() const override { return false; }  // as the live generator
};

void BM_RecompilerFrontEnd(benchmark::State& state) {
    auto& k = kernels();
    if (!k.image) return state.SkipWithError("kernels did not build");
    size_t words = 0;
    for (const auto& function : k.context.functions) words += function.words.size();
    for (auto _ : state) {
        NullGenerator generator;
        for (size_t i = 0; i < k.context.functions.size(); ++i) {
            std::ostringstream scratch;
            benchmark::DoNotOptimize(Vrc::recompile_function_body(generator, k.context, i, scratch, {}, true));
        }
    }
    state.counters["mips_instructions_per_s"] =
        benchmark::Counter(static_cast<double>(words * state.iterations()), benchmark::Counter::kIsRate);
}

// DenseRange includes both ends, hence the minus one: seven inputs give arguments 0 to 6, each an
// index into inputs. A new row there is picked up by both benchmarks.
BENCHMARK(BM_RecompiledC)->DenseRange(0, std::size(inputs) - 1);
BENCHMARK(BM_Live)->DenseRange(0, std::size(inputs) - 1);
BENCHMARK(BM_LiveGenerator);
BENCHMARK(BM_RecompilerFrontEnd);

}  // namespace

BENCHMARK_MAIN();
