// The shared code memory of live modules: pages handed out, sealed, given
// back and handed out again, without the arena growing for module after
// module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "Vrc/LiveRc/code_arena.h"
#include "testing/refused_execution/refused_execution.h"

namespace {

namespace arena = Vrc::code_arena;

const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// A module's life many times over: the arena reuses the pages of released
// modules, so it does not grow past what the first round made usable.
TEST(CodeArena, ModuleAfterModuleReusesTheSamePages) {
    const size_t sizes[] = {1, page - 1, page, page + 1, 5 * page + 17, 64 * page};
    size_t committed_after_first = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t*> blocks;
        for (const size_t size : sizes) {
            uint8_t* block = arena::take(size);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % page, 0u);
            std::memset(block, 0xC3, size);  // writable until sealed; 0xC3 is ret
            ASSERT_TRUE(arena::seal(block, size));
            reinterpret_cast<void (*)()>(block)();
            blocks.push_back(block);
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            for (size_t j = i + 1; j < blocks.size(); ++j) {
                const bool disjoint = blocks[i] + sizes[i] <= blocks[j] || blocks[j] + sizes[j] <= blocks[i];
                EXPECT_TRUE(disjoint) << i << " and " << j;
            }
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            arena::give(blocks[i], sizes[i]);
        }
        if (round == 0) {
            committed_after_first = arena::committed_bytes();
        }
    }
    EXPECT_EQ(arena::committed_bytes(), committed_after_first);
}

// Neighbours given back merge: a block as large as both together fits where
// they were.
TEST(CodeArena, GivenNeighboursMerge) {
    uint8_t* a = arena::take(2 * page);
    uint8_t* b = arena::take(3 * page);
    ASSERT_EQ(b, a + 2 * page);
    arena::give(b, 3 * page);
    arena::give(a, 2 * page);
    EXPECT_EQ(arena::take(5 * page), a);
    arena::give(a, 5 * page);
}

// Inside a batch a sealed block stays writable; when the batch ends it runs.
// A block sealed before the batch and given back inside it is not handed out
// again until the batch ends; one whose seal the batch held back is.
TEST(CodeArena, ABatchHoldsSealsAndGivesBackUntilItEnds) {
    uint8_t* before = arena::take(page);
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(arena::seal(before, page));
    uint8_t* sealed = nullptr;
    {
        const arena::Batch batch;
        sealed = arena::take(2 * page);
        ASSERT_NE(sealed, nullptr);
        ASSERT_TRUE(arena::seal(sealed, 2 * page));
        std::memset(sealed, 0xC3, 2 * page);  // writable still: a write here would fault once sealed
        uint8_t* held = arena::take(page);
        ASSERT_TRUE(arena::seal(held, page));
        arena::give(held, page);
        EXPECT_EQ(arena::take(page), held);
        arena::give(held, page);
        arena::give(before, page);
        uint8_t* other = arena::take(page);
        EXPECT_NE(other, before);
        arena::give(other, page);
    }
    reinterpret_cast<void (*)()>(sealed)();
    reinterpret_cast<void (*)()>(sealed + page)();
    arena::give(sealed, 2 * page);
    std::vector<uint8_t*> taken;
    bool before_reused = false;
    for (int i = 0; i < 8 && !before_reused; ++i) {
        taken.push_back(arena::take(page));
        std::memset(taken.back(), 0, page);  // writable once handed out
        before_reused = taken.back() == before;
    }
    EXPECT_TRUE(before_reused);
    for (uint8_t* block : taken) arena::give(block, page);
}

// A host that will not make memory executable. Outside a batch a refused
// seal says so at once. At the end of a batch the refusal is reported by
// end() (an inner batch leaves it to the outermost), or, when the batch is
// just left, only through seal_refused; either way the process goes on and
// only the refused block stays unsealed: its neighbours, sealed in the same
// change, run, and it is handed out again, writable, once given back.
TEST(CodeArena, ASealTheHostRefusesLeavesOnlyItsBlockUnsealed) {
    {
        uint8_t* block = arena::take(page);
        const vorn::testing::RefusedExecution host;
        EXPECT_FALSE(arena::seal(block, page));
        EXPECT_EQ(host.refusals(), 1u);
        arena::give(block, page);
    }
    for (const bool ended_by_end : {true, false}) {
        SCOPED_TRACE(ended_by_end ? "end()" : "left");
        std::array<uint8_t*, 3> blocks{};
        {
            std::optional<vorn::testing::RefusedExecution> host;
            arena::Batch batch;
            {
                arena::Batch inner;
                for (uint8_t*& block : blocks) {
                    block = arena::take(page);
                    std::memset(block, 0xC3, page);
                    ASSERT_TRUE(arena::seal(block, page));
                }
                EXPECT_TRUE(inner.end());
            }
            ASSERT_EQ(blocks[1], blocks[0] + page);  // one run of touching blocks
            ASSERT_EQ(blocks[2], blocks[1] + page);
            host.emplace(blocks[1], blocks[1] + page);
            if (ended_by_end) {
                EXPECT_FALSE(batch.end());
            }
        }
        for (uint8_t* block : {blocks[0], blocks[2]}) {
            EXPECT_FALSE(arena::seal_refused(block));
            reinterpret_cast<void (*)()>(block)();
        }
        EXPECT_TRUE(arena::seal_refused(blocks[1]));
        EXPECT_FALSE(vorn::testing::is_executable(blocks[1], page));
        arena::give(blocks[1], page);
        EXPECT_FALSE(arena::seal_refused(blocks[1]));
        std::vector<uint8_t*> taken;
        bool reused = false;
        for (int i = 0; i < 8 && !reused; ++i) {
            taken.push_back(arena::take(page));
            std::memset(taken.back(), 0, page);
            reused = taken.back() == blocks[1];
        }
        EXPECT_TRUE(reused);
        for (uint8_t* block : taken) arena::give(block, page);
        arena::give(blocks[0], page);
        arena::give(blocks[2], page);
    }
    arena::Batch batch;
    uint8_t* block = arena::take(page);
    ASSERT_TRUE(arena::seal(block, page));
    EXPECT_TRUE(batch.end());
    EXPECT_TRUE(vorn::testing::is_executable(block, page));
    arena::give(block, page);
}

}  // namespace
