/*
 * On a buffer swap, scan_out_swap compares task counts to judge whether the renderer or the CPU
 * drew the picture, and copies a CPU-drawn one out of RDRAM. The tracker's mutex is released
 * during the copy, so ScanoutTracker::store checks again for a newer render before it publishes.
 * The VI mutex and the tracker mutex are taken one after the other, never nested.
 */
#include "desktop/scanout.h"

#include <algorithm>
#include <exception>

#include "guestos/threads.h"

namespace vorn::desktop {

namespace {

// Removes the entry with the smallest value (of equal values, the lowest
// address) while the map holds more than `limit` entries.
template <typename Map, typename ValueOf>
void drop_oldest(Map& map, size_t limit, ValueOf value_of) {
    // Callers trim before they insert, so a map can hold limit + 1 entries until the next call.
    while (map.size() > limit) {
        auto oldest = map.begin();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (value_of(it->second) < value_of(oldest->second)) {
                oldest = it;
            }
        }
        map.erase(oldest);
    }
}

uint64_t task_value(uint64_t task) { return task; }

// Address and task are left out on purpose: store compares the address itself, and a differing
// task alone does not make a new picture.
bool same_picture(const CpuScanout& a, const CpuScanout& b) {
    return a.target.width == b.target.width && a.target.format == b.target.format && a.target.size == b.target.size &&
           a.rows == b.rows && a.pixels == b.pixels;
}

// The upper half is the start and the lower half the end; an empty or reversed span fails.
// 0x006C02EC gives 108 < 748, which passes.
bool span_ordered(uint32_t word) { return (word >> 16) < (word & 0xFFFF); }

}  // namespace

void ScanoutTracker::store(std::shared_ptr<const CpuScanout> scanout) {
    const uint32_t address = scanout->target.address;
    std::lock_guard lock(mutex);
    const auto rendered = rendered_targets.find(address);
    // A render recorded while the pixels were being copied makes this scan-out stale. Equal task
    // numbers still pass.
    if (rendered != rendered_targets.end() && scanout->task < rendered->second) {
        return;
    }
    rendered_over.erase(address);
    // This may create a null slot, but keep_old is then false and the slot is filled below. No
    // null stays in the map, which the eviction loop relies on when it dereferences every entry.
    std::shared_ptr<const CpuScanout>& slot = cpu_scanouts[address];
    // An unchanged picture keeps its old object and task number, unless a render came after it;
    // then even equal pixels are stored anew.
    const bool keep_old = slot && slot->target.address == address &&
                          (rendered == rendered_targets.end() || slot->task >= rendered->second) &&
                          same_picture(*slot, *scanout);
    if (keep_old) {
        return;
    }
    slot = std::move(scanout);
    while (cpu_scanouts.size() > max_cpu_scanouts) {
        auto oldest = cpu_scanouts.begin();
        for (auto it = cpu_scanouts.begin(); it != cpu_scanouts.end(); ++it) {
            if (it->second->task < oldest->second->task) {
                oldest = it;
            }
        }
        // Must come before the erase below, which invalidates the iterator that supplies the
        // address.
        rendered_over.erase(oldest->first);
        cpu_scanouts.erase(oldest);
    }
}

void ScanoutTracker::record_rendered(uint32_t address, uint64_t task) {
    std::lock_guard lock(mutex);
    drop_oldest(rendered_targets, max_tracked_framebuffers, task_value);
    uint64_t& newest = rendered_targets[address];
    // Reports may arrive out of order; the maximum keeps an older task from lowering the record.
    newest = std::max(newest, task);
}

ScanoutShape scanout_shape(const guestos::ViRegisters& regs) {
    const uint32_t y_scale = regs.y_scale & 0xFFF;
    const uint32_t width = regs.width & 0xFFF;
    const bool shows_16_bit = (regs.control & 3) == 2;
    if (!shows_16_bit || !span_ordered(regs.h_start) || !span_ordered(regs.v_start) || y_scale == 0 || width == 0 ||
        width > 1024) {
        return {};
    }
    // y_scale has 10 fraction bits and is applied to 240 lines, rounded to nearest: 0x400 gives
    // 240 rows, 0x800 gives 480. A scale of 1 would round to 0, so at least one row is kept.
    return {width, std::max<uint32_t>(1, (y_scale * 240 + 512) >> 10)};
}

void scan_out_swap(Session& session, const uint8_t* rdram, uint32_t framebuffer) {
    try {
        // Rejects physical addresses of 8 MiB and above while ignoring the top three segment bits:
        // 0x80200000 passes and becomes 0x00200000 below, 0x80800000 does not.
        if ((framebuffer & 0x1F800000) != 0) {
            return;
        }
        const uint32_t address = framebuffer & 0x1FFFFFFF;
        const uint64_t swap_tasks = session.tasks.load();
        {
            ScanoutTracker& tracker = session.scanout;
            std::lock_guard lock(tracker.mutex);
            drop_oldest(tracker.swapped_framebuffers, max_tracked_framebuffers, task_value);
            const auto rendered = tracker.rendered_targets.find(address);
            const auto previous = tracker.swapped_framebuffers.find(address);
            // CPU-drawn means no render is known for this address, or none since its previous
            // swap. With a render at task 10, a previous swap at 10 means CPU, one at 9 means
            // renderer. It has to be evaluated before the assignment below overwrites the previous
            // swap.
            const bool cpu_drawn = rendered == tracker.rendered_targets.end() ||
                                   (previous != tracker.swapped_framebuffers.end() &&
                                    previous->second >= rendered->second);
            tracker.swapped_framebuffers[address] = swap_tasks;
            if (!cpu_drawn) {
                if (tracker.cpu_scanouts.count(address) != 0) {
                    // emplace leaves an existing mark alone, so the first render over the scan-out
                    // is the one remembered.
                    tracker.rendered_over.emplace(address, rendered->second);
                }
                return;
            }
        }
        guestos::ViRegisters regs;
        {
            std::lock_guard lock(session.vi_mutex);
            regs = session.vi_registers;
        }
        const ScanoutShape shape = scanout_shape(regs);
        if (shape.width == 0) {
            return;
        }
        const uint64_t size = uint64_t{shape.width} * shape.rows * 2;
        // Summed in 64 bits so the range check cannot wrap.
        if (uint64_t{address} + size > rdram_bytes) {
            return;
        }
        auto scanout = std::make_shared<CpuScanout>();
        scanout->target = {address, shape.width, 0, 2};
        scanout->rows = shape.rows;
        scanout->task = swap_tasks;
        scanout->pixels.resize(size);
        for (uint64_t i = 0; i < size; ++i) {
            // RDRAM keeps each 32-bit word in host byte order; flipping the low two address bits
            // restores guest order, so offsets 0, 1, 2, 3 read bytes 3, 2, 1, 0.
            scanout->pixels[i] = rdram[(address + i) ^ 3];
        }
        session.scanout.store(std::move(scanout));
        session.cpu_swaps.fetch_add(1);
    } catch (const guestos::thread_terminated&) {
        throw;
    } catch (const std::exception& error) {
        session.record_failure(error.what());
    }
}

}  // namespace vorn::desktop
