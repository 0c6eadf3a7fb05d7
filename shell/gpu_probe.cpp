/*
 * Loads and validates one probe case given as JSON, and describes the outcome as JSON again. The
 * checks return nothing and throw on a mismatch; probe_root instead converts its value and throws
 * when it cannot. The caller supplies the hash and image size to compare, so both must be worked
 * out before their checks run.
 */
#include "shell/gpu_probe.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "desktop/outside_file.h"

namespace vorn::shell {

std::vector<uint8_t> read_probe_ram(const nlohmann::json& probe_case) {
    const std::string source = probe_case.at("source_ram").get<std::string>();
    return desktop::read_exact_file(source, probe_ram_bytes, "GPU probe RAM must be 8 MiB");
}

void check_probe_ram_hash(const nlohmann::json& probe_case, const std::string& sha256) {
    if (probe_case.at("ram_sha256").get<std::string>() != sha256) {
        throw std::runtime_error("GPU probe RAM hash mismatch");
    }
}

uint32_t probe_root(const nlohmann::json& probe_case, uint32_t index) {
    constexpr uint32_t highest = std::numeric_limits<uint32_t>::max();
    const nlohmann::json& root = probe_case.at("root");
    if (root.is_boolean()) return root.get<bool>() ? 1 : 0;
    // The unsigned test comes first because is_number_integer is also true for unsigned values.
    // The range is checked before narrowing, since 4294967296 would otherwise become address 0; a
    // value out of range falls through to the throw.
    if (root.is_number_unsigned()) {
        const uint64_t value = root.get<uint64_t>();
        if (value <= highest) return static_cast<uint32_t>(value);
    } else if (root.is_number_integer()) {
        const int64_t value = root.get<int64_t>();
        if (value >= 0 && value <= int64_t{highest}) return static_cast<uint32_t>(value);
    } else if (root.is_number_float()) {
        // A manifest writer may print an address as 1048576.0; a fraction, a
        // sign or a value past 32 bits (and not-a-number) names no address.
        const double value = root.get<double>();
        // Not-a-number fails the first comparison and infinity the second, so the cast only sees
        // values that fit. 1048576.5 is refused because its floor is 1048576.
        if (value >= 0 && value <= highest && value == std::floor(value)) return static_cast<uint32_t>(value);
    }
    throw std::runtime_error("GPU probe case " + std::to_string(index) + " root is not a guest address");
}

void check_probe_extent(const nlohmann::json& probe_case, uint32_t width, uint32_t rows) {
    const nlohmann::json& target = probe_case.at("target");
    // Testing for an object first turns a wrongly typed "target" into this error; a missing
    // "width" or "height" still throws the JSON reader's own. Text such as "320" compares unequal.
    if (!target.is_object() || target.at("width") != nlohmann::json(width) ||
        target.at("height") != nlohmann::json(rows)) {
        throw std::runtime_error("GPU probe native target extent differs from manifest");
    }
}

nlohmann::json probe_description(const nlohmann::json& probe_case, const ProbeCapture& capture) {
    return {{"case", probe_case.at("id")},
            {"window_width", capture.window_width},
            {"window_height", capture.window_height},
            {"native_width", capture.native_width},
            {"native_height", capture.native_height},
            {"renderer", capture.renderer},
            {"presented", capture.presented},
            {"source_ram_sha256", capture.source_ram_sha256},
            {"sdl_version", capture.sdl_version},
            {"origin", "top-left"}};
}

std::string probe_description_text(const nlohmann::json& description) { return description.dump(2); }

// empty() is false for a plain value, so even a number or a text arms the probe.
bool probe_active(const nlohmann::json& cases) { return !cases.empty(); }

}  // namespace vorn::shell
