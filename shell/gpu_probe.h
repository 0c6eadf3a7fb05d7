// The GPU probe work that needs no session: reading and checking one
// case of the manifest (its 8 MiB guest-memory image, its hash, its display
// list address and expected extent) and the description written per case.
// The probe replays each case through the software renderer and the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::shell {

inline constexpr size_t probe_ram_bytes = 8388608;

// The case's "source_ram" file, exactly 8 MiB. Throws "GPU probe RAM must be
// 8 MiB" when it is missing or shorter, the same followed by ": " and the
// reader's words when the reader refuses it (larger, a named pipe, a folder,
// a system error), and the JSON reader's errors for a missing or non-text
// "source_ram".
std::vector<uint8_t> read_probe_ram(const nlohmann::json& probe_case);

// Throws "GPU probe RAM hash mismatch" unless the case's "ram_sha256" is the
// text `sha256` exactly (lowercase hexadecimal).
void check_probe_ram_hash(const nlohmann::json& probe_case, const std::string& sha256);

// The case's "root": a whole number in 0..0xFFFFFFFF, also when written with
// a zero fraction (1048576.0), or a boolean. Anything else throws "GPU probe
// case <index> root is not a guest address".
uint32_t probe_root(const nlohmann::json& probe_case, uint32_t index);

// Throws "GPU probe native target extent differs from manifest" unless the
// case's "target" is an object whose "width" and "height" equal the image's
// width and rows as JSON numbers (320 and 320.0 match).
void check_probe_extent(const nlohmann::json& probe_case, uint32_t width, uint32_t rows);

struct ProbeCapture {
    uint32_t window_width = 0;
    uint32_t window_height = 0;
    uint32_t native_width = 0;
    uint32_t native_height = 0;
    std::string renderer;
    uint64_t presented = 0;
    std::string source_ram_sha256;
    std::string sdl_version;
};

// The case's description: its "id" as "case" and what the capture saw.
nlohmann::json probe_description(const nlohmann::json& probe_case, const ProbeCapture& capture);

// The description's file text: indented by two spaces, no final newline.
std::string probe_description_text(const nlohmann::json& description);

// Whether a probe is armed: "cases" is neither null nor an empty array or object.
bool probe_active(const nlohmann::json& cases);

}  // namespace vorn::shell
