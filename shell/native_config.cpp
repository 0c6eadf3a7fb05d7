// Start-up configuration of the native interface: the storage folder (taken
// for this process), the audio backend, the background input probe and the
// three development outputs (GPU probe, frame trace, audio trace), which may
// only write below the working directory's "local" folder.
#include <exception>
#include <mutex>
#include <stdexcept>

#include "audio/audio.h"
#include "desktop/file_import.h"
#include "desktop/module_loader.h"
#include "desktop/platform_services.h"
#include "desktop/session.h"
#include "desktop/storage_lock.h"
#include "files/files.h"
#include "platform/log.h"
#include "shell/native.h"
#include "shell/private_path.h"
#include "shell/setting_table.h"

namespace vorn::shell {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t max_trace_fields = 600;
constexpr size_t probe_case_count = 20;
// Twenty cases take a few kilobytes.
constexpr uint64_t probe_manifest_limit = files::MiB;

fs::path option_path(const std::string& text) { return fs::weakly_canonical(path_from_utf8(text.data(), text.size())); }

bool absent(const fs::path& path) { return fs::status(path).type() == fs::file_type::not_found; }

// Creates an output folder and checks it again once it exists: a link put in
// place meanwhile must not carry the output out of "local".
void create_private_folder(const fs::path& folder, const std::string& refusal) {
    fs::create_directories(folder);
    if (!is_private_path(fs::canonical(folder)) || !is_private_path(folder)) {
        throw std::runtime_error(refusal);
    }
}

}  // namespace

void Native::configure() {
    storage = read_text(*settings, Setting::storage);
    if (storage.empty()) {
        storage = desktop::default_storage_folder();
    }
    // The first program on a storage folder holds it while it runs. A second
    // one touches nothing in it (not even the first one's import temporaries),
    // does not play, and says why in the log and the launcher.
    try {
        desktop::claim_storage_folder(path_from_utf8(storage.data(), storage.size()));
    } catch (const std::exception& refusal) {
        storage_refusal = refusal.what();
        log::error("%s", refusal.what());
        desktop::Session::instance().post_notice(refusal.what());
    }
    if (!storage_refusal) {
        desktop::clean_import_temporaries(storage);
    }
    desktop::game::prepare_module_folder();

    // The audio output keeps the name by pointer for the rest of the run.
    static std::string backend;
    backend = read_text(*settings, Setting::audio_backend);
    audio::configure_backend(backend.c_str());

    input_probe = read_on_off(*settings, Setting::background_input_probe) &&
                  !read_text(*settings, Setting::inputs).empty() && read_number(*settings, Setting::seconds) > 0;

    const std::string manifest = read_text(*settings, Setting::gpu_probe);
    if (!manifest.empty()) {
        const char* refusal = "GPU probe requires a new ignored local/ output directory";
        probe_out = option_path(read_text(*settings, Setting::probe_out));
        if (!is_private_path(probe_out) || !absent(probe_out)) {
            throw std::runtime_error(refusal);
        }
        const nlohmann::json document =
            files::read_json(path_from_utf8(manifest.data(), manifest.size()), probe_manifest_limit);
        probe_cases = document.at("cases");
        const bool counted = (probe_cases.is_array() || probe_cases.is_object()) && probe_cases.size() == probe_case_count;
        if (!counted) {
            throw std::runtime_error("GPU probe manifest must contain 20 cases");
        }
        create_private_folder(probe_out, refusal);
    }

    const std::string trace_out = read_text(*settings, Setting::trace_out);
    if (!trace_out.empty()) {
        const std::string refusal = std::string("Frame trace requires a private path (") + private_path_meaning +
                                    "), vorn.trace_from at least 1, at most 600 VI fields and no GPU probe";
        trace_dir = option_path(trace_out);
        trace_from = read_count(*settings, Setting::trace_from);
        trace_to = read_count(*settings, Setting::trace_to);
        const bool probe_armed = !probe_cases.is_null() && !probe_cases.empty();
        if (!is_private_path(trace_dir) || trace_from == 0 || trace_to < trace_from ||
            trace_to - trace_from > max_trace_fields || probe_armed) {
            throw std::runtime_error(refusal);
        }
        create_private_folder(trace_dir, refusal);
        trace.open(files::create_file(trace_dir / "frames.jsonl"));
        trace.exceptions(std::ios::failbit | std::ios::badbit);
        auto& session = desktop::Session::instance();
        std::lock_guard lock(session.vi_mutex);
        session.trace_from_field = trace_from;
        session.trace_to_field = trace_to;
    }

    const std::string audio_trace_out = read_text(*settings, Setting::audio_trace_out);
    if (!audio_trace_out.empty()) {
        const std::string refusal =
            std::string("Audio trace requires a new private output path (") + private_path_meaning + ")";
        const fs::path dir = option_path(audio_trace_out);
        if (!is_private_path(dir) || !absent(dir)) {
            throw std::runtime_error(refusal);
        }
        const uint64_t to = read_count(*settings, Setting::audio_trace_to);
        const uint64_t from = read_count(*settings, Setting::audio_trace_from);
        audio::arm_trace(dir, from, to);
    }
}

}  // namespace vorn::shell
