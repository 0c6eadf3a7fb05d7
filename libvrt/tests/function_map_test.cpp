#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

#include "libvrt/src/function_map.h"

namespace {

template <int N>
void fn(uint8_t*, vrt_context*) {}

vrt_func_t* const functions[] = {fn<0>, fn<1>, fn<2>, nullptr};

TEST(FunctionMapTest, EmptyMapFindsNothing) {
    vrt::FunctionMap map;
    EXPECT_EQ(map.find(0), nullptr);
    EXPECT_EQ(map.find(0x80000000u), nullptr);
    EXPECT_FALSE(map.erase(0));
}

// Word-aligned addresses in guest RAM (the direct table), plus keys the
// hash map answers: key 0, the top three addresses (two of which it keeps
// apart from the groups), unaligned RAM addresses, the first word past RAM
// and patch-code addresses.
uint32_t key_for(uint32_t pick) {
    switch (pick) {
        case 0: return 0u;
        case 1: return 0xFFFFFFFCu;
        case 2: return 0xFFFFFFFEu;
        case 3: return 0xFFFFFFFFu;
        case 4: return 0x80800000u;
        case 5: return 0x7FFFFFFCu;
        default:
            if (pick % 7 == 0) return 0x80000002u + 4 * pick;
            if (pick % 11 == 0) return 0x8F000000u + 4 * pick;
            return 0x80000000u + 4 * pick;
    }
}

// Random inserts, replacements and erases over a small key space (so that
// probe runs collide and wrap) must agree with a reference map throughout,
// across growth, deleted slots and rebuilds, and as keys move between the
// direct table and the hash map (a null function is kept in the hash map).
TEST(FunctionMapTest, AgreesWithAReferenceMap) {
    vrt::FunctionMap map;
    std::unordered_map<uint32_t, vrt_func_t*> reference;
    std::mt19937 random(1234);
    for (int step = 0; step < 200000; ++step) {
        const uint32_t key = key_for(random() % 3000);
        if (random() % 3 == 0) {
            EXPECT_EQ(map.erase(key), reference.erase(key) == 1);
        } else {
            vrt_func_t* func = functions[random() % 4];
            map.insert_or_assign(key, func);
            reference[key] = func;
        }
        if (step % 1000 == 0) {
            ASSERT_EQ(map.size(), reference.size());
            for (uint32_t probe = 0; probe < 3000; ++probe) {
                const uint32_t k = key_for(probe);
                const auto it = reference.find(k);
                vrt_func_t* const* found = map.find(k);
                ASSERT_EQ(found != nullptr, it != reference.end()) << std::hex << k << " at step " << std::dec << step;
                if (found != nullptr) {
                    ASSERT_EQ(*found, it->second);
                }
            }
        }
    }
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(0x80000004u), nullptr);
    map.insert_or_assign(0x80000004u, fn<1>);
    ASSERT_NE(map.find(0x80000004u), nullptr);
    EXPECT_EQ(*map.find(0x80000004u), fn<1>);
    EXPECT_EQ(map.size(), 1u);
}

TEST(FunctionMapTest, StoresANullFunctionAsAnEntry) {
    vrt::FunctionMap map;
    map.insert_or_assign(0x80000400u, nullptr);
    ASSERT_NE(map.find(0x80000400u), nullptr);
    EXPECT_EQ(*map.find(0x80000400u), nullptr);
}

}  // namespace
