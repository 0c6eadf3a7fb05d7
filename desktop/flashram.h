// The cartridge's 128 KiB FlashRAM chip. The guest drives it with command
// words and data transfers through the PI save-memory window; every erase or
// program is written to "vorn.fla" at once, durably, so the file is always a
// complete image, old or new. A save that fails is reported as a notice and
// the game goes on: the chip keeps what the game wrote, and the next save,
// which writes the whole chip, carries it to the disk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>

namespace vorn::desktop {

class FlashRam {
public:
    static constexpr size_t chip_size = 131072;
    static constexpr size_t page_size = 128;
    static constexpr uint32_t window_base = 0x08000000;
    static constexpr uint32_t window_last_offset = 0x07FFFFFF;
    static constexpr uint32_t command_offset = 0x10000;

    using Image = std::span<const uint8_t, chip_size>;
    using TraceCallback = std::function<void(const char* operation, uint32_t address, uint32_t value, size_t size)>;
    using PendingCallback = std::function<void(const std::filesystem::path& pending)>;

    enum Mode : uint32_t { read_array = 0, status = 1, silicon_id = 2, page_load = 3 };
    enum EraseKind : uint32_t { erase_none = 0, erase_sector = 1, erase_chip = 2 };

    // The process-wide unit that the PI services reach.
    static FlashRam& instance();

    // Guest entry points by physical address; each uses the process-wide unit.
    static uint32_t pio_read(uint32_t physical_address);
    static void pio_write(uint32_t physical_address, uint32_t value);
    static void dma(uint8_t* rdram, uint32_t ram_address, uint32_t physical_address, uint32_t size,
                    uint32_t direction);

    FlashRam();
    FlashRam(const FlashRam&) = delete;
    FlashRam& operator=(const FlashRam&) = delete;

    // Loads the save at the path (a fresh all-0xFF chip when there is none)
    // and makes the unit usable. Throws and keeps the previous state on failure.
    void load(const std::filesystem::path& save_path, TraceCallback trace);

    uint32_t read_word(uint32_t offset);
    void write_word(uint32_t offset, uint32_t value);
    void dma_read(uint32_t offset, std::span<uint8_t> out);
    void dma_write(uint32_t offset, std::span<const uint8_t> data);
    void command(uint32_t command_word);
    void snapshot(std::span<uint8_t, chip_size> out);

    // Saves the image durably, then makes it the chip's contents. Not for use
    // while guest code drives the unit.
    void store_image(Image image);

    // The durable write of an image to the save path: pending file, flush to
    // disk, read back and compare, atomic replace, folder flush. The callback
    // runs once the pending file is complete and before it is verified.
    void save(Image image, const PendingCallback& on_pending = {});

private:
    void require_initialized() const;
    void read_bytes(uint32_t offset, std::span<uint8_t> out) const;
    void accept_data(uint32_t offset, std::span<const uint8_t> data);
    void execute_command(uint32_t command_word);
    void erase();
    void program(uint32_t page);
    // The save of an erase or program: a failure becomes a notice naming the
    // file and the cause, never an error of the guest access.
    void persist(Image image);
    void trace(const char* operation, uint32_t address, uint32_t value, size_t size) const;

    std::mutex mutex_;
    std::array<uint8_t, chip_size> array_{};
    std::array<uint8_t, page_size> page_buffer_{};
    std::filesystem::path save_path_;
    TraceCallback trace_;
    uint32_t mode_ = read_array;
    uint32_t erase_kind_ = erase_none;
    uint32_t erase_sector_ = 0;
    bool status_armed_ = false;
    bool initialized_ = false;
};

}  // namespace vorn::desktop
