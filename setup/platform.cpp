/*
 * Describes the machine the code was compiled for and the targets it can build for, and turns a
 * platform into zig's triple. The host is fixed by the preprocessor; a target is matched from
 * text.
 */
#include "setup/platform.h"

#include "setup/setup_error.h"

namespace vorn::setup {

Platform host_platform() {
#if defined(__aarch64__) || defined(_M_ARM64)
    const std::string arch = "arm64";
#else
    const std::string arch = "x86_64";
#endif
#if defined(_WIN32)
    return {"windows", arch, ".dll", ".exe"};
#elif defined(__APPLE__)
    return {"macos", arch, ".dylib", ""};
#else
    return {"linux", arch, ".so", ""};
#endif
}

std::vector<std::string> known_targets() {
    return {"android-arm64"};
}

Platform parse_target(const std::string& name) {
    // A new target needs a line here as well as in known_targets(), which only feeds the error
    // message.
    if (name == "android-arm64") return {"android", "arm64", ".so", ""};
    std::string known;
    for (const std::string& target : known_targets()) {
        known += (known.empty() ? "" : ", ") + target;
    }
    throw SetupError("Unknown target " + name + " (known: " + known + ")");
}

std::string platform_name(const Platform& platform) {
    return platform.os + "-" + platform.arch;
}

std::string zig_target_triple(const Platform& target) {
    const std::string arch = target.arch == "arm64" ? "aarch64" : "x86_64";
    if (target.os == "macos") return arch + "-macos.13.0";
    if (target.os == "windows") return arch + "-windows-gnu";
    // Linux on x86_64 gives "x86_64-linux-gnu.2.17".
    return arch + "-linux-gnu.2.17";
}

}  // namespace vorn::setup
