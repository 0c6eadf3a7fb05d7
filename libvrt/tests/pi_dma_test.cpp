/*
 * Drives PI transfers and word accesses over a synthetic ROM and checks what the guest can see
 * afterwards. The fixture installs recording completion callbacks and a recording FlashRAM port
 * before each test. These are plain function pointers, so they report through file-level variables
 * that the fixture constructor resets. A request enters through do_dma, or through a service that
 * takes its arguments from a guest context. It shows up as words in rdram, entries in flash_calls
 * and one entry in completions. Refusals show up as exceptions, stderr warnings or a process exit,
 * depending on the kind.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "guestcore/guest_memory.h"
#include "libvrt/src/game_registry.h"
#include "libvrt/src/pi_completion.h"
#include "libvrt/src/pi_dma.h"
#include "libvrt/src/pi_flashram_port.h"
#include "libvrt/src/pi_services.h"
#include "libvrt/src/rom_image.h"
#include "libvrt/src/sections.h"
#include "libvrt/tests/support/rom_synthetic.h"
#include "testing/kit/guest_test_kit.h"

namespace {

using vorn::testing::set_arg;
using vorn::testing::set_stack_arg;
using vrt::SaveType;

// Only the value matters: the recording callback stores it and does not look at guest memory
// there.
constexpr uint32_t reply_queue = 0x80001000;
constexpr uint32_t section_rom = 0x2000;
// Differs from the addresses the tests load the section to, so a recorded section address can only
// match if it follows the load and not the link address.
constexpr uint32_t section_link = 0x80400000;

// Empty because only its address is used, as the expected result of get_function.
void section_function(uint8_t*, vrt_context*) {}

// What the guest could see at the moment a completion was posted.
struct Completion {
    uint32_t queue;             // 0 for the PI event
    int32_t section_address;    // where the test section was loaded
    uint32_t destination_word;  // the first word of the transfer's destination
};

std::vector<Completion> completions;
// The completion callbacks receive no memory pointer, so the fixture leaves its rdram here for
// record to read.
uint8_t* watched_rdram = nullptr;
uint32_t watched_address = 0;

// Takes its sample inside the callback itself. If a completion were posted before the bytes were
// copied or the section was registered, the entry would hold the old word or the old section
// address, even though both would look right by the end of the test.
void record(uint32_t queue) {
    completions.push_back({queue, vrt::section_load_addresses()[0], vrt::read_u32(watched_rdram, watched_address)});
}
void record_reply(uint32_t queue) { record(queue); }
void record_event() { record(0); }

// A stand-in FlashRAM unit that records what reaches it.
struct FlashCall {
    std::string what;
    uint32_t address;
    uint32_t value;
};
// Kept in call order; the tests index into it to tell which access came first.
std::vector<FlashCall> flash_calls;
uint32_t fake_pio_read(uint32_t address) {
    flash_calls.push_back({"read", address, 0});
    // A fixed word that the read tests expect to find in the guest's result slot.
    return 0x008C008C;
}
void fake_pio_write(uint32_t address, uint32_t value) { flash_calls.push_back({"write", address, value}); }
void fake_dma(uint8_t*, uint32_t ram, uint32_t address, uint32_t size, uint32_t direction) {
    // The direction becomes part of the name, so a transfer with direction 1 is recorded as "dma1"
    // and one with direction 0 as "dma0".
    flash_calls.push_back({"dma" + std::to_string(direction), address, ram + size});
}

// Starts each test with a 4 MiB ROM, one registered section holding one function, and the FlashRAM
// save type. Tests that need another save type set it themselves.
class PiDmaTest : public vorn::testing::GuestTest {
protected:
    PiDmaTest() {
        rom = vorn::testing::make_synthetic_rom(4 * 1024 * 1024);
        // Hands over a copy, so the member rom stays available as the reference for expected
        // values.
        vrt::set_rom_contents(std::vector<uint8_t>(rom));
        completions.clear();
        flash_calls.clear();
        watched_rdram = rdram;
        watched_address = 0x80000400;
        vrt::set_pi_completion({&record_reply, &record_event});
        vrt::set_flashram_port({&fake_pio_read, &fake_pio_write, &fake_dma});
        // The function sits at offset 0 of the section, so after a load get_function must find it
        // at the load address itself.
        section_funcs[0] = {&section_function, 0, 4};
        section = {section_rom, section_link, 0x100, section_funcs, 1, nullptr, 0, 0};
        // The table is passed by pointer to section, which points on to section_funcs. Both are
        // members, so they stay valid for the whole test and not just for the constructor.
        vrt::register_section_table({&section, 1, 1}, {});
        vrt::init_overlays();
        vrt::set_save_type(SaveType::flashram);
    }
    // Builds the big-endian word by hand, so the expected value does not rest on the copying code
    // under test. Bytes 80 37 12 40 at offset 0 give 0x80371240. There is no bounds check: offset
    // + 3 must lie inside the image.
    uint32_t rom_word(size_t offset) const {
        return (uint32_t{rom[offset]} << 24) | (uint32_t{rom[offset + 1]} << 16) | (uint32_t{rom[offset + 2]} << 8) |
               rom[offset + 3];
    }
    // Must be called before the transfer: it overwrites the word with 0xEEEEEEEE, so a completion
    // that came too early or a refused copy is recognisable by that value.
    void watch(uint32_t address) {
        watched_address = address;
        vrt::write_u32(rdram, address, 0xEEEEEEEE);
    }
    // Writes just the base address, at byte 12 of the handle; the other fields keep whatever
    // memory held.
    void make_handle(uint32_t handle, uint32_t base) { vrt::write_u32(rdram, handle + 12, base); }

    std::vector<uint8_t> rom;
    FuncEntry section_funcs[1];
    SectionTableEntry section;
};

TEST_F(PiDmaTest, RomReadPostsOneReplyAfterBytesAndSections) {
    watch(0x80500000);
    // Physical 0x10002000 is ROM offset 0x2000, and 0x100 bytes cover the test section exactly, so
    // this one transfer both copies bytes and loads a section. The cast gives the signed form in
    // which guest addresses are passed.
    vrt::do_dma(rdram, reply_queue, static_cast<int32_t>(0x80500000u), 0x10000000 + section_rom, 0x100, 0);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].queue, reply_queue);
    EXPECT_EQ(completions[0].section_address, static_cast<int32_t>(0x80500000u));
    EXPECT_EQ(completions[0].destination_word, rom_word(section_rom));
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80500000u)), &section_function);
}

TEST_F(PiDmaTest, RomReadWithoutQueuePostsThePiEvent) {
    watch(0x80000400);
    // Queue 0 stands for no reply queue, so record_event runs instead of record_reply and enters
    // 0.
    vrt::do_dma(rdram, 0, static_cast<int32_t>(0x80000400u), 0x10000000, 0x100, 0);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].queue, 0u);
    EXPECT_EQ(completions[0].destination_word, 0x80371240u);
}

TEST_F(PiDmaTest, CartHandleDmaReadsTheRomAtTheDeviceOffset) {
    vorn::testing::reset_context(ctx);
    vrt::pi_cart_handle(rdram, &ctx);
    // Guest registers are 64 bits wide, so the handle address 0x80800000 comes back sign-extended.
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF80800000ull);
    // Byte 12 is the same base field that make_handle fills for the other tests.
    EXPECT_EQ(vrt::read_u32(rdram, 0x8080000C), 0xB0000000u);
    EXPECT_EQ(vrt::read_u8(rdram, 0x80800004), 0);
    EXPECT_EQ(vrt::read_u8(rdram, 0x80800009), 0);

    const uint32_t request = 0x80002000;
    // The request block holds the reply queue at byte 4, the RAM address at 8, the device address
    // at 12 and the size at 16. The device address is relative to the handle's base, so 0x1000
    // with base 0xB0000000 means ROM offset 0x1000.
    vrt::write_u32(rdram, request + 4, reply_queue);
    vrt::write_u32(rdram, request + 8, 0x80000800);
    vrt::write_u32(rdram, request + 12, 0x1000);
    vrt::write_u32(rdram, request + 16, 0x10);
    watch(0x80000800);
    set_arg(ctx, 0, 0x80800000);
    set_arg(ctx, 1, request);
    set_arg(ctx, 2, 0);
    // A nonzero leftover, so the 0 expected below must have been written by the service.
    ctx.r2 = 77;
    vrt::pi_handle_dma(rdram, &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80000800), rom_word(0x1000));
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].queue, reply_queue);

    // The raw handle DMA takes its size from the stack and posts the event.
    set_arg(ctx, 1, 0);           // direction
    set_arg(ctx, 2, 0x2000);      // device address
    set_arg(ctx, 3, 0x80000C00);  // RAM address
    set_stack_arg(rdram, ctx, 0, 8);
    vrt::pi_handle_raw_dma(rdram, &ctx);
    // Looks at the second word on purpose: 8 bytes from device address 0x2000 put ROM offset
    // 0x2004 at 0x80000C04, which shows that the size on the stack was used.
    EXPECT_EQ(vrt::read_u32(rdram, 0x80000C04), rom_word(0x2004));
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[1].queue, 0u);
}

TEST_F(PiDmaTest, HandleWordAccessFollowsTheSaveType) {
    struct Case {
        SaveType type;
        uint32_t base;
        bool reaches_flash;
        const char* read_error;   // nullptr: the read succeeds
        const char* write_error;  // nullptr: the write reaches the unit
    };
    // The base address selects the region and the save type decides whether the save window is
    // open. ROM reads work even without a save type, while each write in the table needs one that
    // admits FlashRAM.
    const Case cases[] = {
        {SaveType::flashram, 0xA8000000, true, nullptr, nullptr},
        {SaveType::any, 0xA8000000, true, nullptr, nullptr},
        {SaveType::none, 0xA8000000, false, "unsupported PI PIO read region", "PI write requires FlashRAM profile"},
        {SaveType::sram, 0xA8000000, false, "unsupported PI PIO read region", "PI write requires FlashRAM profile"},
        {SaveType::none, 0xA5000000, false, "unsupported PI PIO read region", "PI write requires FlashRAM profile"},
        {SaveType::none, 0xB0000000, false, nullptr, "PI write requires FlashRAM profile"},
    };
    const uint32_t handle = 0x80003000;
    const uint32_t result = 0x80003100;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " base " + std::to_string(c.base));
        flash_calls.clear();
        vrt::set_save_type(c.type);
        make_handle(handle, c.base);
        // Seeded once per case, so after a refused read the slot must still hold this value.
        vrt::write_u32(rdram, result, 0xEEEEEEEE);
        // Both read services must behave alike, so they run through the same checks.
        for (auto* service : {&vrt::pi_handle_read_word, &vrt::pi_handle_read_word_2}) {
            vorn::testing::reset_context(ctx);
            set_arg(ctx, 0, handle);
            set_arg(ctx, 1, 0x40);
            set_arg(ctx, 2, result);
            if (c.read_error != nullptr) {
                try {
                    service(rdram, &ctx);
                    ADD_FAILURE() << "read not refused";
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), c.read_error);
                }
                EXPECT_EQ(vrt::read_u32(rdram, result), 0xEEEEEEEEu);
                continue;
            }
            service(rdram, &ctx);
            const uint32_t expected = c.reaches_flash ? 0x008C008C : rom_word(0x40);
            EXPECT_EQ(vrt::read_u32(rdram, result), expected);
        }
        for (auto* service : {&vrt::pi_handle_write_word, &vrt::pi_handle_write_word_2}) {
            vorn::testing::reset_context(ctx);
            set_arg(ctx, 0, handle);
            set_arg(ctx, 1, 0x10000);
            set_arg(ctx, 2, 0xD2000000);
            if (c.write_error != nullptr) {
                EXPECT_THROW(service(rdram, &ctx), std::runtime_error);
                continue;
            }
            service(rdram, &ctx);
        }
        if (c.reaches_flash) {
            // Two read services followed by two write services make four calls, so entries 0 and 1
            // are reads and 2 and 3 are writes. Base 0xA8000000 plus offset 0x40 reaches the port
            // as physical 0x08000040, and offset 0x10000 as 0x08010000.
            ASSERT_EQ(flash_calls.size(), 4u);
            EXPECT_EQ(flash_calls[0].address, 0x08000040u);
            EXPECT_EQ(flash_calls[2].what, "write");
            EXPECT_EQ(flash_calls[2].address, 0x08010000u);
            EXPECT_EQ(flash_calls[2].value, 0xD2000000u);
        } else {
            // Holds for refused accesses and equally for the ROM read that succeeds.
            EXPECT_TRUE(flash_calls.empty());
        }
    }
}

TEST_F(PiDmaTest, SaveWindowDmaGoesToFlashRamWithCompletion) {
    vrt::do_dma(rdram, reply_queue, static_cast<int32_t>(0x80000400u), 0x08000100, 0x80, 1);
    // 0x0FFFFFFF is the last address below the ROM at 0x10000000 and still counts as the save
    // window.
    vrt::do_dma(rdram, 0, static_cast<int32_t>(0x80000400u), 0x0FFFFFFF, 0x80, 0);
    ASSERT_EQ(flash_calls.size(), 2u);
    EXPECT_EQ(flash_calls[0].what, "dma1");
    EXPECT_EQ(flash_calls[0].address, 0x08000100u);
    EXPECT_EQ(flash_calls[1].what, "dma0");
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[0].queue, reply_queue);
    EXPECT_EQ(completions[1].queue, 0u);
}

TEST_F(PiDmaTest, ServicesWithoutHandleAlwaysReadTheRom) {
    watch(0x80000400);
    set_arg(ctx, 0, 0);           // direction
    set_arg(ctx, 1, 0xA0001000);  // device address, forced into the ROM
    set_arg(ctx, 2, 0x80000400);
    set_arg(ctx, 3, 0x20);
    vrt::pi_raw_dma(rdram, &ctx);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80000400), rom_word(0x1000));
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].queue, 0u);

    vorn::testing::reset_context(ctx);
    set_arg(ctx, 2, 0);  // direction
    set_arg(ctx, 3, 0x00002000);
    // The direction and device address travel in registers, the RAM address, size and reply queue
    // in the first three stack slots.
    set_stack_arg(rdram, ctx, 0, 0x80000800);
    set_stack_arg(rdram, ctx, 1, 0x100);
    set_stack_arg(rdram, ctx, 2, reply_queue);
    vrt::pi_start_dma(rdram, &ctx);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80000800), rom_word(0x2000));
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[1].queue, reply_queue);
    EXPECT_EQ(completions[1].section_address, static_cast<int32_t>(0x80000800u));

    // 0x08000000 is ROM offset 0x08000000, far past this image: refused, and
    // the save window is never reached.
    set_arg(ctx, 3, 0x08000000);
    EXPECT_THROW(vrt::pi_start_dma(rdram, &ctx), std::runtime_error);
    EXPECT_TRUE(flash_calls.empty());
    EXPECT_EQ(completions.size(), 2u);
}

TEST_F(PiDmaTest, RefusedTransfersCopyNothingAndPostNothing) {
    struct Case {
        const char* name;
        uint32_t physical;
        uint32_t size;
        uint32_t direction;
        const char* message;
    };
    // The last case starts 4 bytes before the end of the image and asks for 8. Its first word
    // exists, so the untouched destination shows that the whole range is checked before anything
    // is copied.
    const Case cases[] = {
        {"size 0", 0x10000000, 0, 0, "invalid PI DMA request"},
        {"direction 2", 0x10000000, 4, 2, "invalid PI DMA request"},
        {"ROM write", 0x10000000, 4, 1, "ROM DMA write unimplemented"},
        {"past the image", 0x10000000 + 4 * 1024 * 1024 - 4, 8, 0, "past the end of the ROM image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        watch(0x80000400);
        try {
            vrt::do_dma(rdram, reply_queue, static_cast<int32_t>(0x80000400u), c.physical, c.size, c.direction);
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(vrt::read_u32(rdram, 0x80000400), 0xEEEEEEEEu);
    }
    vorn::testing::reset_context(ctx);
    // Direction 1 with size 4: the service without a handle refuses ROM writes as do_dma does.
    set_arg(ctx, 0, 1);
    set_arg(ctx, 3, 4);
    EXPECT_THROW(vrt::pi_raw_dma(rdram, &ctx), std::runtime_error);
    EXPECT_TRUE(completions.empty());
}

TEST_F(PiDmaTest, WordReadsToABadAddressAreRefusedByName) {
    struct Case {
        const char* name;
        uint32_t base;
        uint32_t result;
    };
    const Case cases[] = {
        {"ROM word below guest memory", 0xB0000000, 0x00000010},
        {"ROM word past guest memory", 0xB0000000, 0x7FFFFFF0},
        {"FlashRAM word below guest memory", 0xA8000000, 0x00000010},
        {"FlashRAM word past guest memory", 0xA8000000, 0x7FFFFFF0},
    };
    const uint32_t handle = 0x80003000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_handle(handle, c.base);
        vorn::testing::reset_context(ctx);
        set_arg(ctx, 0, handle);
        set_arg(ctx, 1, 0x40);
        set_arg(ctx, 2, c.result);
        try {
            vrt::pi_handle_read_word(rdram, &ctx);
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("PI transfer reaches outside guest memory"), std::string::npos)
                << error.what();
        }
    }
    // fake_pio_read would have left an entry, so an empty list shows that the result address is
    // checked before the unit is read.
    EXPECT_TRUE(flash_calls.empty());
}

TEST_F(PiDmaTest, UnknownRegionWarnsAndLeavesMemoryAlone) {
    watch(0x80000400);
    ::testing::internal::CaptureStderr();
    // 0x05000000 lies below both the save window and the ROM. Unlike the refused transfers this
    // does not throw; it prints a warning for each direction and returns.
    vrt::do_dma(rdram, reply_queue, static_cast<int32_t>(0x80000400u), 0x05000000, 0x10, 0);
    vrt::do_dma(rdram, reply_queue, static_cast<int32_t>(0x80000400u), 0x05000000, 0x10, 1);
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("[WARN] PI DMA read from unknown region, phys address 0x05000000"), std::string::npos);
    EXPECT_NE(output.find("[WARN] PI DMA write to unknown region, phys address 0x05000000"), std::string::npos);
    EXPECT_EQ(vrt::read_u32(rdram, 0x80000400), 0xEEEEEEEEu);
    // No completion is posted either, so a guest waiting on the reply queue would not be woken by
    // such a transfer.
    EXPECT_TRUE(completions.empty());
}

using PiDmaDeathTest = PiDmaTest;

TEST_F(PiDmaDeathTest, SaveWindowWithoutSaveMemoryIsFatal) {
    vrt::set_save_type(SaveType::eep4k);
    // The statement runs in a child process, so its exit does not end the test program; the text
    // is matched against the child's stderr.
    EXPECT_EXIT(vrt::do_dma(rdram, 0, static_cast<int32_t>(0x80000400u), 0x08000000, 4, 0),
                ::testing::ExitedWithCode(1), "Attempted to use SRAM saving with other save type");
}

}  // namespace
