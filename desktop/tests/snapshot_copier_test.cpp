// Snapshots copied only where guest memory was written must still equal a
// whole copy, whichever older snapshot the buffer held and whatever became of
// the memory's mapping in between.
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "desktop/capture.h"
#include "desktop/session_state.h"
#include "desktop/snapshot_copier.h"

namespace vorn::desktop {
namespace {

constexpr uint32_t page = 4096;

std::vector<uint8_t> whole(const uint8_t* memory) {
    std::vector<uint8_t> image(rdram_bytes);
    snapshot_big_endian(memory, image.data());
    return image;
}

// 8 MiB of anonymous memory with a pattern on every page.
uint8_t* map_memory(void* at, uint8_t seed) {
    void* block = mmap(at, rdram_bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | (at != nullptr ? MAP_FIXED : 0), -1, 0);
    EXPECT_NE(block, MAP_FAILED);
    auto* memory = static_cast<uint8_t*>(block);
    for (uint32_t offset = 0; offset < rdram_bytes; offset += page - 12) {
        memory[offset] = static_cast<uint8_t>(offset >> 12) ^ seed;
    }
    return memory;
}

TEST(SnapshotCopier, BuffersHoldingOlderSnapshotsTakeEveryPageWrittenSince) {
    uint8_t* memory = map_memory(nullptr, 0);
    SnapshotCopier copier;
    std::vector<uint8_t> older(rdram_bytes, 0xEE), newer(rdram_bytes, 0xEE);
    uint64_t older_number = copier.copy(memory, older.data(), 0);
    EXPECT_EQ(older, whole(memory));

    // Writes at the edges of pages.
    memory[5 * page] = 1;
    memory[100 * page - 1] = 2;
    memory[rdram_bytes - 1] = 3;
    uint64_t newer_number = copier.copy(memory, newer.data(), 0);
    std::memset(memory + 7 * page + 100, 4, 2 * page);  // pages 7 to 9
    memory[5 * page + 1] = 5;

    older_number = copier.copy(memory, older.data(), older_number);
    EXPECT_EQ(older, whole(memory)) << "both rounds of writes";
    if (older_number != 0) {
        EXPECT_EQ(copier.last_copied_pages(), 6u) << "pages 5, 7, 8, 9, 99 and 2047";
    }
    newer_number = copier.copy(memory, newer.data(), newer_number);
    EXPECT_EQ(newer, whole(memory)) << "the second round only";
    if (newer_number != 0) {
        EXPECT_EQ(copier.last_copied_pages(), 4u) << "pages 5, 7, 8 and 9";
    }

    // A new mapping in the same place is new memory to every held snapshot.
    map_memory(memory, 0x5A);
    copier.copy(memory, newer.data(), newer_number);
    EXPECT_EQ(newer, whole(memory));

    // Memory that cannot be tracked is copied whole.
    std::vector<uint8_t> unaligned(rdram_bytes + 1, 9);
    EXPECT_EQ(copier.copy(unaligned.data() + 1, older.data(), older_number), 0u);
    EXPECT_EQ(older, whole(unaligned.data() + 1));
    munmap(memory, rdram_bytes);
}

TEST(SnapshotCopier, PagesUnprotectedAheadOfHostWritesCountAsWritten) {
    uint8_t* memory = map_memory(nullptr, 0);
    SnapshotCopier copier;
    std::vector<uint8_t> image(rdram_bytes);
    uint64_t number = copier.copy(memory, image.data(), 0);
    const vorn::gfx::WriteRange writes[] = {{3 * page + 10, 20}, {3 * page + 100, page}, {9 * page, 1}};
    copier.unprotect(memory, writes);
    for (const vorn::gfx::WriteRange& range : writes) {
        std::memset(memory + range.offset, 6, range.length);
    }
    number = copier.copy(memory, image.data(), number);
    EXPECT_EQ(image, whole(memory));
    if (number != 0) {
        EXPECT_EQ(copier.last_copied_pages(), 3u) << "pages 3, 4 and 9";
    }
    munmap(memory, rdram_bytes);
}

// A buffer holding an older snapshot (or a render of it whose written pages
// went back to guest memory) refreshed from a newer snapshot's image equals
// that image, copying only the pages written in between when both numbers
// are known.
TEST(SnapshotCopier, RefreshedBuffersEqualTheNewerSnapshot) {
    uint8_t* memory = map_memory(nullptr, 0);
    SnapshotCopier copier;
    vorn::gfx::RasterPool pool(2);
    std::vector<uint8_t> older(rdram_bytes);
    const uint64_t older_number = copier.copy(memory, older.data(), 0);
    // A render of the older snapshot writes page 40, and the host writes it back.
    const vorn::gfx::WriteRange drawn[] = {{40 * page + 8, 64}};
    std::memset(older.data() + drawn[0].offset, 0x77, drawn[0].length);
    copier.unprotect(memory, drawn);
    std::memset(memory + drawn[0].offset, 0x77, drawn[0].length);
    memory[3 * page + 5] ^= 0xFF;  // the guest writes pages 3 and 1000 to 1039
    std::memset(memory + 1000 * page, 0x42, 40 * page);
    std::vector<uint8_t> newer(rdram_bytes);
    const uint64_t newer_number = copier.copy(memory, newer.data(), 0);
    const struct {
        const char* name;
        uint64_t held;
        uint64_t wanted;
        uint32_t pages;  // copied when the numbers are known
    } cases[] = {
        {"older snapshot", older_number, newer_number, 42},
        {"unknown snapshot", 0, newer_number, rdram_bytes / page},
        {"unknown wanted snapshot", older_number, 0, rdram_bytes / page},
    };
    for (const auto& item : cases) {
        for (vorn::gfx::RasterPool* helpers : {static_cast<vorn::gfx::RasterPool*>(nullptr), &pool}) {
            std::vector<uint8_t> image = older;
            copier.refresh(newer.data(), image.data(), item.held, item.wanted, helpers);
            EXPECT_TRUE(image == newer) << item.name;
            if (newer_number != 0) {
                EXPECT_EQ(copier.last_copied_pages(), item.pages) << item.name;
            }
        }
    }
    munmap(memory, rdram_bytes);
}

TEST(SnapshotCopier, CopiesSharedWithHelpersTakeEveryWrittenPage) {
    uint8_t* memory = map_memory(nullptr, 0);
    SnapshotCopier copier;
    vorn::gfx::RasterPool pool(3);
    std::vector<uint8_t> image(rdram_bytes, 0xEE);
    uint64_t number = copier.copy(memory, image.data(), 0, &pool);
    EXPECT_EQ(image, whole(memory));
    uint64_t held = copier.copy(memory, image.data(), number, &pool);

    // Runs of 1, 2, ..., 12 pages, the last one ending at the end of memory,
    // split unevenly between the parts.
    uint32_t written = 0;
    for (uint32_t length = 1, first = 0; length <= 12; first += 2 * length + 30, ++length) {
        const uint32_t start = length == 12 ? rdram_bytes / page - length : first;
        for (uint32_t p = start; p < start + length; ++p) {
            memory[p * page + (p * 37) % page] ^= 0x80;
        }
        written += length;
    }
    held = copier.copy(memory, image.data(), held, &pool);
    EXPECT_EQ(image, whole(memory));
    if (held != 0) {
        EXPECT_EQ(copier.last_copied_pages(), written);
    }
    munmap(memory, rdram_bytes);
}

}  // namespace
}  // namespace vorn::desktop
