// The records the session holds besides its locks and counters: controller
// ports, the rendered frame, the VI trace record, CPU scan-outs and the
// tracker that decides between a rendered frame and a CPU scan-out.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/output_services.h"
#include "guestos/vi_registers.h"

namespace vorn::desktop {

// The console's RAM, the size of every snapshot and render output.
inline constexpr uint32_t rdram_bytes = 8388608;

// One controller port as the shell writes it; each field is read on its own.
struct ControllerInput {
    std::atomic<uint32_t> buttons{0};  // N64 button bits, low 16 used
    std::atomic<float> stick_x{0.0f};  // -1 to 1
    std::atomic<float> stick_y{0.0f};
};

// The rendered result of one graphics task, read-only once published.
struct RenderedFrame {
    vorn::gfx::RenderOutput output;
    double software_ms = 0.0;
    double software_service_ms = 0.0;
};

struct ViFieldTrace {
    guestos::ViRegisters regs{};
    uint64_t revision = 0;
    uint64_t field = 0;
    uint64_t task = 0;
    uint64_t minimum_task = 0;
};

// A framebuffer the guest drew with the CPU, copied at its swap.
struct CpuScanout {
    vorn::gfx::ColorTarget target;
    uint32_t rows = 0;
    uint64_t task = 0;            // the session's task counter at the swap
    std::vector<uint8_t> pixels;  // rows x width x 2 bytes, big-endian
};

// Rendered and swapped framebuffers and the CPU scan-outs, under `mutex`.
struct ScanoutTracker {
    std::mutex mutex;
    std::map<uint32_t, uint64_t> rendered_targets;     // address -> newest task that drew into it
    std::map<uint32_t, uint64_t> swapped_framebuffers;  // address -> task counter at its last swap
    std::map<uint32_t, std::shared_ptr<const CpuScanout>> cpu_scanouts;  // at most 4
    std::map<uint32_t, uint64_t> rendered_over;  // scanned-out address -> first task drawing over it

    // Keeps a new CPU scan-out unless a later task drew the image or an
    // identical one is stored already. Takes the mutex.
    void store(std::shared_ptr<const CpuScanout> scanout);
    // Records that a captured task drew into a colour image. Takes the mutex.
    void record_rendered(uint32_t address, uint64_t task);
};

}  // namespace vorn::desktop
