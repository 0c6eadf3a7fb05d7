/*
 * Checks that rsp_init and rsp_run_task forward to the installed callbacks, that the runner's
 * result is passed back, and that only rsp_init tolerates their absence.
 */
#include <gtest/gtest.h>

#include "guestos/rsp.h"

namespace {

using namespace guestos;

int init_calls = 0;

TEST(RspCallbacksTest, InitAndRunGoToTheInstalledPair) {
    rsp_init();  // nothing installed: nothing happens
    EXPECT_EQ(init_calls, 0);
    set_rsp_callbacks({[] { ++init_calls; }, [](uint8_t*, const OSTask* task) { return task->type == 2; }});
    rsp_init();
    EXPECT_EQ(init_calls, 1);
    OSTask task{};
    task.type = 2;
    EXPECT_TRUE(rsp_run_task(nullptr, &task));
    task.type = 3;
    EXPECT_FALSE(rsp_run_task(nullptr, &task));
}

TEST(RspCallbacksDeathTest, RunningWithoutARunnerEndsTheProcess) {
    // Clears any runner installed by another test in the same process.
    set_rsp_callbacks({});
    OSTask task{};
    EXPECT_DEATH(rsp_run_task(nullptr, &task), "rsp_callbacks.run_task != nullptr");
}

}  // namespace
