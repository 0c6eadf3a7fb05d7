// The demo cartridge's real game module in a scratch storage folder, for the
// end-to-end tests that run the native interface over the real session, and
// the demo's state record read back from guest memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "gfx/draw_list.h"
#include "shell/tests/support/scratch_folder.h"

namespace vorn::shell::testing {

// The folder holding the demo's built module (built on first use by the
// setup library with the staged resources and Vrc; the folder and its lock
// are shared with the session's own end-to-end tests).
std::filesystem::path demo_module_folder();

// The newest draw list the session captured, or null.
std::shared_ptr<const gfx::DrawList> newest_draw_list();

// A word of the demo's state record in `list`'s memory image (0 without a list).
uint32_t demo_word(const gfx::DrawList* list, int index);
// The same in the newest draw list.
uint32_t demo_word(int index);

// Skips without the demo cartridge, the setup resources and Vrc; otherwise
// `storage` holds the demo's module.
class DemoSessionTest : public ::testing::Test {
protected:
    void SetUp() override;

    ScratchFolder scratch;
    std::filesystem::path storage = scratch.path() / "data";
};

}  // namespace vorn::shell::testing
