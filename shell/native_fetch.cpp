// The frame fetch: once per frame, the newest finished graphics task becomes
// a framebuffer image, and the image the VI registers show now (rendered or
// written by the CPU) is cropped to the VI window and handed on when it changed.
#include <algorithm>
#include <span>
#include <stdexcept>

#include "audio/audio.h"
#include "desktop/session.h"
#include "files/files.h"
#include "gfx/render_software.h"
#include "platform/log.h"
#include "shell/frame_scanout.h"
#include "shell/gpu_probe.h"
#include "shell/native.h"

namespace vorn::shell {
namespace {

constexpr size_t max_image_history = 8;

// The newest ring entry, taken at most once.
struct RingEntry {
    std::shared_ptr<const gfx::DrawList> draw_list;
    std::shared_ptr<const desktop::RenderedFrame> frame;
    desktop::game::UiAnnotations annotations;
};

std::optional<RingEntry> take_newest_entry(desktop::Session& session) {
    std::lock_guard lock(session.session_mutex);
    if (!session.frame_ready) return std::nullopt;
    session.frame_ready = false;
    const size_t slot = static_cast<size_t>(session.latest_frame);
    return RingEntry{session.draw_lists[slot], session.frames[slot], session.frame_annotations[slot]};
}

// The newest CPU-written framebuffer that the VI may show now and that no
// later task drew over.
std::shared_ptr<const desktop::CpuScanout> shown_cpu_scanout(desktop::ScanoutTracker& tracker,
                                                             const guestos::ViRegisters& regs, uint64_t vi_task,
                                                             uint64_t minimum_task) {
    std::lock_guard lock(tracker.mutex);
    for (const auto& [address, scanout] : tracker.cpu_scanouts) {
        const auto over = tracker.rendered_over.find(address);
        if (over != tracker.rendered_over.end() && over->second <= vi_task) continue;
        const auto rendered = tracker.rendered_targets.find(address);
        if (rendered != tracker.rendered_targets.end() && scanout->task < rendered->second &&
            rendered->second <= vi_task) {
            continue;
        }
        if (scanout->task + 1 < minimum_task) continue;
        if (!vi_shows(regs, scanout->target, scanout->rows)) continue;
        return scanout;
    }
    return nullptr;
}

// The image the copied VI registers show: the newest rendered image inside
// the task window, or a CPU-written framebuffer swapped at its task or later.
std::shared_ptr<desktop::ScanoutImage> choose_shown_image(Native& native) {
    const guestos::ViRegisters& vi_registers = native.vi_registers;
    const uint64_t vi_task = native.vi_task;
    const uint64_t minimum_task = native.minimum_task;
    std::shared_ptr<desktop::ScanoutImage> rendered;
    for (auto it = native.image_history.rbegin(); it != native.image_history.rend(); ++it) {
        const desktop::ScanoutImage& image = **it;
        if (minimum_task <= image.task && image.task <= vi_task && vi_shows(vi_registers, image.target, image.rows)) {
            rendered = *it;
            break;
        }
    }
    auto cpu = shown_cpu_scanout(desktop::Session::instance().scanout, vi_registers, vi_task, minimum_task);
    // A CPU framebuffer swapped before the rendered image's task loses to it;
    // swapped at the same task or later, it is what the VI scans out.
    if (!cpu || (rendered && cpu->task < rendered->task)) return rendered;
    if (cpu != native.cpu_source) {
        auto image = std::make_shared<desktop::ScanoutImage>();
        image->target = cpu->target;
        image->rows = cpu->rows;
        image->task = cpu->task;
        gfx::ColorTarget own_copy = cpu->target;
        own_copy.address = 0;
        image->rgba = export_opaque_rgba({cpu->pixels.data(), cpu->pixels.size()}, own_copy, cpu->rows);
        if (rendered && rendered->target.address == cpu->target.address) {
            image->minimap = rendered->minimap;
            image->ui = rendered->ui;
        }
        native.cpu_source = cpu;
        native.cpu_image = image;
    }
    return native.cpu_image;
}

// Makes the image of a ring entry's draw list (rendering it here for a probe
// case) and records its timing. False when no target of the list fits.
bool make_image_from_entry(Native& native, const gfx::DrawList& list, const desktop::RenderedFrame* frame,
                           const desktop::game::UiAnnotations& annotations, bool probe_mode) {
    const std::span<const uint8_t> snapshot(list.rdram);
    desktop::MinimapView minimap = desktop::read_minimap_view(snapshot, list.vi_field);
    desktop::GuestUiState ui = desktop::classify_guest_ui(snapshot, list.vi_field, annotations);
    if (ui.guest_mode >= 0) native.guest_in_game = ui.guest_mode == 3;
    native.apply_pause();
    const int64_t t0 = desktop::steady_clock_ns();

    gfx::RenderOutput rendered_here;
    const std::vector<uint8_t>* source = nullptr;
    if (frame != nullptr) {
        source = &frame->output.rdram;
    } else if (!probe_mode) {
        throw std::runtime_error("Live task lacks completed RDP result");
    } else {
        rendered_here = gfx::render_software(list, {}, nullptr);
        source = &rendered_here.rdram;
    }

    bool made = false;
    if (const auto shown = choose_native_target(list, probe_mode, source->size())) {
        auto image = std::make_shared<desktop::ScanoutImage>();
        image->target = shown->target;
        image->rows = shown->rows;
        image->task = list.task;
        image->minimap = std::move(minimap);
        image->ui = std::move(ui);
        image->rgba = export_opaque_rgba({source->data(), source->size()}, shown->target, shown->rows);
        native.image_history.push_back(image);
        while (native.image_history.size() > max_image_history) native.image_history.pop_front();
        if (probe_mode) {
            native.last_presented.reset();
            native.cpu_image = image;
        }
        made = true;
    }

    if (frame != nullptr) {
        native.software_ms = frame->software_ms;
        native.software_service_ms = frame->software_service_ms;
    } else {
        native.software_ms = static_cast<double>(desktop::steady_clock_ns() - t0) / 1000000.0;
        native.software_service_ms = 0;
    }
    return made;
}

// Ends the probe at the first case that fails, with one error line: a retry
// would re-read and re-hash 8 MiB every frame and fail the same way.
void end_gpu_probe(Native& native, const std::string& message) {
    const std::string text = "GPU probe: case " + std::to_string(native.probe_case) + ": " + message;
    log::error("VORN %s", text.c_str());
    native.probe_cases = nlohmann::json();
    desktop::Session::instance().fail(text);
}

}  // namespace

std::optional<desktop::RgbaImage> Native::fetch_frame() {
    bool probe_mode = false;
    try {
        desktop::Session& session = desktop::Session::instance();
        update_cursor_hiding();
        update_rumble();
        if (guest_ui.guest_mode >= 0) audio::poll_device(guest_ui.guest_mode == 4);

        std::vector<desktop::ViFieldTrace> vi_records;
        {
            std::lock_guard lock(session.vi_mutex);
            vi_records.swap(session.vi_trace);
        }
        trace_vi_records(vi_records);

        probe_mode = probe_active(probe_cases);
        if (probe_mode && !probe_loaded) replay_gpu_probe_case();

        if (const std::optional<RingEntry> entry = take_newest_entry(session)) {
            bool made = false;
            if (entry->draw_list && !entry->draw_list->rects.empty()) {
                made = make_image_from_entry(*this, *entry->draw_list, entry->frame.get(), entry->annotations,
                                             probe_mode);
            }
            // A case without an image would leave the probe waiting forever.
            if (probe_mode && !made) throw std::runtime_error("produced no image");
        }

        {
            std::lock_guard lock(session.vi_mutex);
            vi_registers = session.vi_registers;
            vi_revision = session.vi_revision;
            vi_field = session.vi_field;
            vi_task = session.vi_task;
            minimum_task = session.minimum_task;
        }

        const std::shared_ptr<desktop::ScanoutImage> chosen = probe_mode ? cpu_image : choose_shown_image(*this);

        frame_present = chosen != nullptr;
        if (chosen) {
            minimap_view = chosen->minimap;
            guest_ui = chosen->ui;
        } else {
            minimap_view = {};
            guest_ui = {};
        }
        update_cursor_hiding();

        trace_present(chosen.get());

        if (!chosen || chosen == last_presented) return std::nullopt;

        const uint32_t width = chosen->target.width;
        const uint32_t rows = chosen->rows;
        std::vector<uint8_t> pixels;
        if (probe_mode) {
            vi_columns = width;
            vi_rows = rows;
            pixels = chosen->rgba;
        } else {
            const ViWindow window = vi_window(vi_registers, width, rows);
            vi_columns = window.columns;
            vi_rows = window.rows;
            pixels = crop_to_vi_window(chosen->rgba, width, rows, window);
        }
        trace_upload(*chosen, pixels);

        if (probe_mode) {
            check_probe_extent(probe_cases.at(probe_case), width, rows);
            files::write_durably(probe_out / ("case-" + std::to_string(probe_case) + ".rgba"), pixels);
            probe_presented = true;
            probe_frames = 0;
        }

        last_presented = chosen;
        image_width = width;
        image_height = rows;
        presented += 1;
        upload_bytes += uint64_t{width} * rows * 4;
        return desktop::RgbaImage{std::make_shared<std::vector<uint8_t>>(std::move(pixels)), width, rows};
    } catch (const std::exception& error) {
        if (probe_mode) {
            end_gpu_probe(*this, error.what());
        } else {
            log::error("%s", error.what());
            desktop::Session::instance().fail(error.what());
        }
        return std::nullopt;
    }
}

}  // namespace vorn::shell
