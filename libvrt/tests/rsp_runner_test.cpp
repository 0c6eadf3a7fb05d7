/*
 * Checks the RSP lookup tables and the running of a single task by run_rsp_task. The fixture
 * registers a callback that supplies a microcode for task type 2 alone. That microcode does no
 * work: it copies data memory and its argument into globals, which the tests then inspect, and
 * returns whatever exit reason the test chose. The result of run_rsp_task tells whether a
 * microcode was found and ended as expected.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "libvrt/src/rsp.h"
#include "testing/kit/guest_test_kit.h"

namespace {

using guestos::OSTask;
using vrt::RspExitReason;

TEST(RspTablesTest, SpotValues) {
    vrt::init_rsp_tables();
    const std::pair<int, uint16_t> reciprocal[] = {{0, 0xFFFF}, {1, 0xFF00}, {2, 0xFE01}, {511, 0x0040}};
    for (const auto& [index, value] : reciprocal) {
        EXPECT_EQ(vrt::rsp_reciprocal_table[index], value) << index;
    }
    const std::pair<int, uint16_t> inverse_sqrt[] = {{0, 0x6A09}, {1, 0xFFFF}, {511, 0x6A64}};
    for (const auto& [index, value] : inverse_sqrt) {
        EXPECT_EQ(vrt::rsp_inverse_sqrt_table[index], value) << index;
    }
    // Adjacent, inverse square root first.
    EXPECT_EQ(&vrt::rsp_inverse_sqrt_table[0] + 512, &vrt::rsp_reciprocal_table[0]);
}

// What the microcode saw: the data memory at the time it ran and its argument.
uint8_t seen_dmem[vrt::rsp_dmem_size];
uint32_t seen_ucode = 0;
RspExitReason exit_with = RspExitReason::Broke;

RspExitReason recording_microcode(uint8_t*, uint32_t ucode) {
    std::memcpy(seen_dmem, vrt::rsp_dmem, sizeof(seen_dmem));
    seen_ucode = ucode;
    return exit_with;
}

vrt::RspMicrocodeFunction microcode_for(const OSTask* task) {
    // A null result is how the callback says that it knows no microcode for the type.
    return task->type == 2 ? recording_microcode : nullptr;
}

class RspRunnerTest : public vorn::testing::GuestTest {
protected:
    RspRunnerTest() {
        vrt::set_rsp_microcode_callbacks({microcode_for});
        // The exit reason is a global that one test changes, so it is put back before each test.
        exit_with = RspExitReason::Broke;
    }

    OSTask task_with_data(uint32_t ucode_data) {
        OSTask task{};
        task.type = 2;
        task.ucode = 0x80200000;
        task.ucode_data = ucode_data;
        task.data_ptr = 0x80210000;
        return task;
    }
};

TEST_F(RspRunnerTest, DataMemoryHoldsTheDataThenTheTask) {
    for (uint32_t i = 0; i < 0x1000; i += 4) {
        // Each word carries its own offset, so a wrong start or length shows up directly in the
        // value read back.
        vrt::write_u32(rdram, 0x80123450 + i, 0xA0000000 | i);
    }
    // Marks the 0x40 bytes between the copied data, which ends at 0xF80, and the task, which
    // starts at 0xFC0. They must survive the run unchanged.
    std::memset(vrt::rsp_dmem + 0xF80, 0x5A, 0x40);  // left by an earlier task
    const OSTask task = task_with_data(0x80123457);  // low bits cleared: copies from 0x80123450

    ASSERT_TRUE(vrt::run_rsp_task(rdram, &task));

    EXPECT_EQ(seen_ucode, 0x80200000u);
    uint32_t word;
    std::memcpy(&word, seen_dmem + 0, 4);
    EXPECT_EQ(word, 0xA0000000u);
    std::memcpy(&word, seen_dmem + 0xF7C, 4);
    EXPECT_EQ(word, 0xA0000F7Cu);  // the last word copied
    for (uint32_t i = 0xF80; i < 0xFC0; ++i) {
        EXPECT_EQ(seen_dmem[i], 0x5A) << std::hex << i;
    }
    EXPECT_EQ(std::memcmp(seen_dmem + 0xFC0, &task, sizeof(task)), 0);
}

TEST_F(RspRunnerTest, DataAddressUsesOnlyTheLow24BitsInKseg0) {
    vrt::write_u32(rdram, 0x80123450, 0x11223344);
    // The low 24 bits of 0xA5123450 are 0x123450, which in KSEG0 is 0x80123450, the word written
    // above.
    const OSTask task = task_with_data(0xA5123450);
    ASSERT_TRUE(vrt::run_rsp_task(rdram, &task));
    uint32_t word;
    std::memcpy(&word, seen_dmem, 4);
    EXPECT_EQ(word, 0x11223344u);
}

TEST_F(RspRunnerTest, UnknownMicrocodeFailsTheTask) {
    OSTask task = task_with_data(0x80100000);
    task.type = 3;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(vrt::run_rsp_task(rdram, &task));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "No registered RSP ucode for 3 (returned `nullptr`)\n");
}

TEST_F(RspRunnerTest, AnExitOtherThanBreakFailsTheTask) {
    exit_with = RspExitReason::UnhandledJumpTarget;
    const OSTask task = task_with_data(0x80100000);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(vrt::run_rsp_task(rdram, &task));
    // The 2 is the task type and the 3 the numeric value of UnhandledJumpTarget.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "RSP ucode 2 exited unexpectedly. exit_reason: 3\n");
}

TEST(RspRunnerDeathTest, RunningWithoutAMicrocodeSourceEndsTheProcess) {
    vrt::set_rsp_microcode_callbacks({});
    OSTask task{};
    // The null memory pointer does no harm here, since the check on the callback ends the process
    // first, as the matched text shows.
    EXPECT_DEATH(vrt::run_rsp_task(nullptr, &task), "get_rsp_microcode != nullptr");
}

}  // namespace
