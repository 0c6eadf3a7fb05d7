// Wall time of the five steps of a module build with the real C compiler and a
// stand-in recompiler that copies 16 generated sources of similar size. The
// one-job build is the baseline of the compile step's speed-up.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

#include "setup/build_run.h"
#include "setup/command.h"
#include "setup/digest.h"
#include "setup/rom_check.h"
#include "setup/tests/buildrun_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn::setup;

// With the 15 functions per source below, one build compiles 16 * 15 = 240 generated functions.
constexpr int source_count = 16;
constexpr int functions_per_source = 15;

// One generated source: independent functions with enough arithmetic that
// the optimizer has real work to do.
std::string generated_source(int index) {
    std::string text = "#include \"funcs.h\"\n";
    // The entry point goes into source 0 alone, since a second external definition would clash
    // when the sources are linked together.
    if (index == 0) {
        text += "VRT_FUNC void vrt_entrypoint(unsigned char* rdram) { rdram[0] = 1; }\n";
    }
    for (int f = 0; f < functions_per_source; ++f) {
        const std::string name = "f_" + std::to_string(index) + "_" + std::to_string(f);
        // The file and function numbers keep names unique across sources, and seeding acc with f
        // makes the bodies differ within one source.
        text += "VRT_FUNC unsigned " + name + "(unsigned* r, int n) {\n  unsigned acc = " + std::to_string(f) +
                "u;\n  for (int i = 0; i < n; ++i) {\n    switch ((r[i] ^ acc) & 7) {\n";
        // The eight cases cover every value of the & 7 above. For c = 2 the text is "case 2: acc =
        // acc * 7u + (r[i] >> 3); r[(i + 2) % n] ^= acc; break;". The store can change what later
        // rounds read, and n is above zero whenever the loop body runs.
        for (int c = 0; c < 8; ++c) {
            text += "    case " + std::to_string(c) + ": acc = acc * " + std::to_string(2 * c + 3) + "u + (r[i] >> " +
                    std::to_string(c + 1) + "); r[(i + " + std::to_string(c) + ") % n] ^= acc; break;\n";
        }
        text += "    }\n  }\n  return acc;\n}\n";
    }
    return text;
}

struct BuildBed {
    test_support::ScratchFolder scratch;
    Options options;

    BuildBed() {
        std::map<std::string, std::string> generated = {
            {"funcs.h", "#pragma once\n#define VRT_FUNC __attribute__((visibility(\"default\")))\n"},
            {"vrt_overlays.inl", "static SectionTableEntry section_table[] = {0};\n"},
            {"lookup.cpp", "// lookup\n"},
        };
        for (int i = 0; i < source_count; ++i) {
            generated["funcs_" + std::to_string(i) + ".c"] = generated_source(i);
        }
        const fs::path templates = scratch / "generated-template";
        for (const auto& [name, content] : generated) {
            test_support::put_file(templates / name, content);
        }
        std::string rom(rom_image_size, '\0');
        rom[0] = static_cast<char>(0x80);
        rom[1] = 0x37;
        rom[2] = 0x12;
        rom[3] = 0x40;
        // The hash is taken over the finished image and before the next line moves the string
        // away.
        options.rom_sha1 = sha1_hex(rom);
        options.rom_bytes = std::move(rom);
        options.data_dir = scratch / "data";
        options.resources_dir = scratch / "resources";
        options.recompiler = scratch / "Vrc";
        options.allow_download = false;
        options.force = true;
        test_support::make_resources(options.resources_dir, options.rom_sha1, generated);
        fs::remove(options.resources_dir / "module" / "vrt.h");
        test_support::put_file(options.recompiler,
                               "#!/bin/sh\nout=$(sed -n 's/^output = \"\\(.*\\)\"$/\\1/p' \"$1\")\n"
                               "mkdir -p \"$out\" && cp \"" + templates.string() + "\"/* \"$out\"/\n");
        fs::permissions(options.recompiler, fs::perms::owner_all);
    }
};

void BM_ModuleBuild(benchmark::State& state) {
    // Built on the first call and shared by the 1, 2 and 4 job runs, outside the timed loop. Each
    // run changes only its own copy of the options.
    static BuildBed bed;
    Options options = bed.options;
    options.jobs = static_cast<unsigned>(state.range(0));
    using Clock = std::chrono::steady_clock;
    std::map<int, double> step_seconds;
    for (auto _ : state) {
        Clock::time_point last = Clock::now();
        int current = 0;
        // A report marks the start of a step, so the time since the previous report belongs to the
        // step before. With step 1 reported at 0.1 s and step 2 at 0.4 s, step 1 gets 0.3 s; the
        // time before the first report is charged to none.
        Reporter reporter{[&](int index, int, const std::string&) {
                              const auto now = Clock::now();
                              if (current > 0) {
                                  step_seconds[current] += std::chrono::duration<double>(now - last).count();
                              }
                              current = index;
                              last = now;
                          },
                          nullptr};
        const CommandRunner runner = [](const Command& command) { return run_command(command); };
        run_setup(options, runner, reporter);
        // No report follows the last step, so its time is closed here.
        step_seconds[current] += std::chrono::duration<double>(Clock::now() - last).count();
    }
    for (const auto& [index, seconds] : step_seconds) {
        state.counters["step" + std::to_string(index) + "_s"] =
            benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
    }
}
// Wall time is used because the compilers run as separate processes, whose work this process's CPU
// time would leave out.
BENCHMARK(BM_ModuleBuild)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
