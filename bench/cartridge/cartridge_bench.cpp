// PI DMA from the ROM image into guest memory beside a plain memcpy of the
// same size (the baseline), and one FlashRAM page program including its
// durable write to disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "desktop/flashram.h"
#include "guestcore/guest_memory.h"
#include "libvrt/src/pi_completion.h"
#include "libvrt/src/pi_dma.h"
#include "libvrt/src/rom_image.h"

namespace {

// Times 1 MiB transfers out of an 8 MiB ROM, by memcpy and by do_dma, and separately the
// programming of flash pages. Both transfer benchmarks share one fixture, walk the ROM in the same
// steps and write to the same guest address, so their throughputs compare directly. The flash
// benchmark leaves the fixture alone and works in its own temporary folder.
constexpr uint32_t transfer_size = 1024 * 1024;
constexpr uint32_t rom_size = 8 * 1024 * 1024;

void no_reply(uint32_t) {}
void no_event() {}

struct DmaFixture {
    DmaFixture() {
        std::vector<uint8_t> rom(rom_size);
        for (size_t i = 0; i < rom.size(); ++i) {
            rom[i] = static_cast<uint8_t>(i * 31);
        }
        vrt::set_rom_contents(std::move(rom));
        // The callbacks do nothing, so a finished transfer adds no reply or event work to the
        // timing.
        vrt::set_pi_completion({&no_reply, &no_event});
    }
    vrt::GuestMemory memory;
};

DmaFixture& fixture() {
    // Built on the first call and kept until exit, so repeated runs reuse one ROM and one guest
    // memory.
    static DmaFixture instance;
    return instance;
}

void BM_MemcpyBaseline(benchmark::State& state) {
    // The call to fixture() installs the ROM, so it has to come before get_rom().
    uint8_t* rdram = fixture().memory.base();
    const uint8_t* rom = vrt::get_rom().data();
    uint32_t offset = 0;
    for (auto _ : state) {
        std::memcpy(vrt::guest_pointer(rdram, 0x80100000), rom + offset, transfer_size);
        benchmark::ClobberMemory();
        offset = (offset + transfer_size) % rom_size;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * transfer_size);
}
BENCHMARK(BM_MemcpyBaseline);

void BM_PiDmaFromRom(benchmark::State& state) {
    uint8_t* rdram = fixture().memory.base();
    uint32_t offset = 0;
    for (auto _ : state) {
        vrt::do_dma(rdram, 0, static_cast<int32_t>(0x80100000u), vrt::rom_physical_base + offset, transfer_size, 0);
        benchmark::ClobberMemory();
        // The transfer size divides the ROM size, so from 7 MiB the offset returns to 0 and no
        // transfer runs past the end.
        offset = (offset + transfer_size) % rom_size;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * transfer_size);
}
BENCHMARK(BM_PiDmaFromRom);

// Page load, 128 bytes of data, program: one durable write of the 128 KiB image.
void BM_FlashRamPageProgram(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("vorn-bench-flash-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    vorn::desktop::FlashRam unit;
    unit.load(folder / "vorn.fla", {});
    const std::vector<uint8_t> page(128, 0xA5);
    uint32_t page_number = 0;
    for (auto _ : state) {
        unit.command(0xB4000000);
        unit.dma_write(0, page);
        // The page number sits in the low bits: page 1023 gives 0xA50003FF, and the next is page
        // 0.
        unit.command(0xA5000000 | page_number);
        page_number = (page_number + 1) % 1024;
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_FlashRamPageProgram)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
