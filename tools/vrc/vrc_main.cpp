// Vrc: the outside recompiler the module build runs with one argument, the
// configuration file. Failures end with a message on standard error and a
// non-zero exit code.
#include <cstdio>
#include <exception>

#include "tools/vrc/vrc_run.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: Vrc <configuration file>\n");
        return 2;
    }
    try {
        const vrc_tool::RunSummary summary = vrc_tool::run_vrc(argv[1]);
        std::printf("Vrc: recompiled %zu functions into %zu files\n", summary.functions, summary.files);
        return 0;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "Vrc failed: %s\n", error.what());
        return 1;
    }
}
