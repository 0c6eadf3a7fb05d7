// Shared pieces of the session tests: running a body on a guest thread of the
// runtime harness, and a graphics task with a known microcode in guest memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/capture.h"
#include "desktop/session.h"
#include "guestcore/guest_memory.h"
#include "guestos/rsp_task.h"
#include "setup/digest.h"
#include "testing/display_lists/memory_image.h"
#include "testing/kit/guest_thread_kit.h"

namespace vorn::desktop::test {

using GuestScenario = vorn::testing::GuestThreadScenario;
using GuestStep = std::function<void(GuestScenario& scenario, uint8_t* rdram)>;

// Runs the body on a guest thread (with an idle thread beside it) and waits
// until it has returned: a minute at most, since bodies that render several
// frames take over ten seconds in a thread-sanitized build on a busy machine.
inline void run_on_guest_thread(const GuestStep& body) {
    GuestScenario scenario;
    const uint32_t idle = scenario.create_idle_thread();
    const uint32_t worker = scenario.create_thread(1, 10, [&](uint8_t* rdram, vrt_context*) {
        body(scenario, rdram);
        scenario.log("done");
    });
    scenario.boot(worker, idle);
    ASSERT_TRUE(scenario.wait_for("done", std::chrono::minutes(1)));
    scenario.finish();
}

// A 4096-byte microcode text at a guest address and a graphics task using
// it, whose display list is a lone end command until a test writes another.
struct GraphicsTaskFixture {
    static constexpr uint32_t task_address = 0x80700000;
    static constexpr uint32_t display_list = 0x80680000;

    uint8_t* rdram;
    std::string microcode_sha1;

    GraphicsTaskFixture(uint8_t* memory, uint32_t microcode_address = 0x80600000) : rdram(memory) {
        std::vector<uint8_t> text(4096);
        for (size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<uint8_t>(i * 7 + 3);
            vrt::write_u8(rdram, microcode_address + static_cast<uint32_t>(i), text[i]);
        }
        microcode_sha1 = vorn::setup::sha1_hex(vorn::setup::ByteSpan(text.data(), text.size()));
        set_word(0, guestos::graphics_task_type);
        set_word(4, microcode_address);
        set_word(5, 4096);
        set_word(12, display_list);
        vrt::write_u32(rdram, display_list, 0xDF000000);
        vrt::write_u32(rdram, display_list + 4, 0);
    }

    // Copies bytes of a big-endian image (display lists, textures, objects)
    // into guest memory at the same physical addresses.
    void install(const vorn::testing::display_lists::MemoryImage& image, uint32_t physical, uint32_t bytes) {
        write_big_endian(rdram, image.data(), physical, bytes);
    }

    void set_word(uint32_t index, uint32_t value) { vrt::write_u32(rdram, task_address + 4 * index, value); }
    const uint8_t* task() const { return vrt::guest_pointer(rdram, task_address); }

    // The first 8 MiB of guest memory as they are now, without the harness's
    // thread records and stacks (the runtime's host threads write those).
    // That region is not even read: a host thread may be writing it.
    std::vector<uint8_t> ram() const {
        constexpr size_t harness_begin = 0x100000;
        constexpr size_t harness_end = 0x200000;
        std::vector<uint8_t> bytes(vorn::desktop::rdram_bytes, 0);
        std::copy(rdram, rdram + harness_begin, bytes.begin());
        std::copy(rdram + harness_end, rdram + vorn::desktop::rdram_bytes, bytes.begin() + harness_end);
        return bytes;
    }
};

}  // namespace vorn::desktop::test
