/*
 * Models the save chip as a 131072-byte array, a 128-byte page buffer and a mode that command
 * words switch. Guest accesses enter through the static functions, which turn physical addresses
 * into window offsets and call the shared unit. There each read, write or command takes the mutex
 * and throws unless load has succeeded before. The mode then decides what a read returns and
 * whether written data is taken. Erase and program build a complete new image, try to save it, and
 * then copy it into the array and switch to status mode.
 */
#include "desktop/flashram.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "files/files.h"
#include "guestcore/guest_memory.h"
#include "guestos/errors.h"

namespace vorn::desktop {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t silicon_identifier[8] = {0x11, 0x11, 0x80, 0x01, 0x00, 0xC2, 0x00, 0x1D};
constexpr uint32_t side_bit = 0x20000;   // the status/identifier half of the window
constexpr uint32_t block_mask = 0x7FFF;  // array reads wrap inside 32 KiB blocks
constexpr uint32_t sector_size = 0x4000;
constexpr uint32_t dma_guest_limit = 0x800000;  // the console's RAM

constexpr const char* load_byte_page_required = "FlashRAM DMA write requires LoadBytePage mode";

// Chip offset of a physical window address, or out_of_range with the text.
uint32_t window_offset(uint32_t physical_address, const char* what) {
    const uint32_t offset = physical_address - FlashRam::window_base;
    // The subtraction is unsigned, so this one test also catches addresses below the window:
    // 0x07FFFFFF becomes offset 0xFFFFFFFF.
    if (offset > FlashRam::window_last_offset) {
        throw std::out_of_range(what);
    }
    return offset;
}

}  // namespace

FlashRam& FlashRam::instance() {
    static FlashRam unit;
    return unit;
}

FlashRam::FlashRam() = default;

uint32_t FlashRam::pio_read(uint32_t physical_address) {
    const uint32_t offset = window_offset(physical_address, "FlashRAM physical address");
    if (offset % 4 != 0) {
        throw std::invalid_argument("unaligned FlashRAM PIO read");
    }
    return instance().read_word(offset);
}

void FlashRam::pio_write(uint32_t physical_address, uint32_t value) {
    const uint32_t offset = window_offset(physical_address, "FlashRAM physical address");
    if (offset % 4 != 0) {
        throw std::invalid_argument("unaligned FlashRAM PIO write");
    }
    instance().write_word(offset, value);
}

void FlashRam::dma(uint8_t* rdram, uint32_t ram_address, uint32_t physical_address, uint32_t size,
                   uint32_t direction) {
    const uint32_t offset = window_offset(physical_address, "FlashRAM DMA physical address");
    // Drops the segment bits, so 0x80001000 and 0xA0001000 both mean RAM offset 0x1000.
    const uint32_t ram = ram_address & 0x1FFFFFFF;
    // Size is compared with the room left instead of adding it to ram, which could wrap. The first
    // test keeps that subtraction from going negative: ram 0x7FFFF0 leaves room for 16 bytes.
    if (ram > dma_guest_limit || size > dma_guest_limit - ram || direction > 1) {
        throw std::out_of_range("FlashRAM DMA guest range/direction");
    }
    // The transfer goes through this buffer, so the unit's mutex is not held while guest memory is
    // copied, and a chip read that throws leaves guest memory untouched.
    std::vector<uint8_t> bytes(size);
    const uint32_t guest_address = vrt::guest_kseg0 | ram;
    if (direction == 0) {
        instance().dma_read(offset, bytes);
        vrt::write_guest_bytes(rdram, guest_address, bytes.data(), bytes.size());
    } else {
        vrt::read_guest_bytes(rdram, guest_address, bytes.data(), bytes.size());
        instance().dma_write(offset, bytes);
    }
}

void FlashRam::load(const fs::path& save_path, TraceCallback trace_callback) {
    std::lock_guard lock(mutex_);
    if (save_path.empty()) {
        throw std::invalid_argument("FlashRAM save path is empty");
    }
    // A missing save file leaves these erased bytes in place; any other read failure is rethrown
    // below.
    std::vector<uint8_t> contents(chip_size, 0xFF);
    try {
        std::vector<uint8_t> stored = files::read_bytes(save_path, chip_size);
        if (stored.size() != chip_size) {
            throw std::runtime_error("FlashRAM save must contain exactly 131072 bytes");
        }
        contents = std::move(stored);
    } catch (const files::Error& error) {
        // No save yet: the chip starts erased.
        if (error.fault() == files::Fault::unreadable) {
            throw std::runtime_error(std::string("cannot read complete FlashRAM save: ") + error.what());
        }
        if (error.fault() != files::Fault::missing) {
            throw std::runtime_error(std::string("FlashRAM save must contain exactly 131072 bytes: ") + error.what());
        }
    }
    if (save_path.has_parent_path()) {
        fs::create_directories(save_path.parent_path());
    }
    // The unit changes only from here on, after the file has been read and the folder created, so
    // a failure in either keeps the earlier contents and path.
    std::copy(contents.begin(), contents.end(), array_.begin());
    page_buffer_.fill(0xFF);
    save_path_ = save_path;
    trace_ = std::move(trace_callback);
    mode_ = read_array;
    status_armed_ = false;
    initialized_ = true;
}

uint32_t FlashRam::read_word(uint32_t offset) {
    std::lock_guard lock(mutex_);
    require_initialized();
    uint8_t bytes[4];
    read_bytes(offset, bytes);
    // The first byte is the most significant: in silicon_id mode the word is 0x11118001.
    const uint32_t word = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    trace("flash_pio_read", window_base + offset, word, 4);
    return word;
}

void FlashRam::write_word(uint32_t offset, uint32_t value) {
    std::lock_guard lock(mutex_);
    require_initialized();
    // Only a word write to exactly this offset is a command. DMA data goes to the page buffer even
    // when it covers the offset.
    if (offset == command_offset) {
        execute_command(value);
        return;
    }
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    accept_data(offset, bytes);
}

void FlashRam::dma_read(uint32_t offset, std::span<uint8_t> out) {
    std::lock_guard lock(mutex_);
    require_initialized();
    read_bytes(offset, out);
    trace("flash_dma_read", window_base + offset, 0, out.size());
}

void FlashRam::dma_write(uint32_t offset, std::span<const uint8_t> data) {
    std::lock_guard lock(mutex_);
    require_initialized();
    accept_data(offset, data);
    trace("flash_dma_write", window_base + offset, 0, data.size());
}

void FlashRam::command(uint32_t command_word) {
    std::lock_guard lock(mutex_);
    require_initialized();
    execute_command(command_word);
}

void FlashRam::snapshot(std::span<uint8_t, chip_size> out) {
    std::lock_guard lock(mutex_);
    require_initialized();
    std::copy(array_.begin(), array_.end(), out.begin());
}

// Saving comes first, so a save that throws leaves the array as it was. Neither this method nor
// save takes the mutex.
void FlashRam::store_image(Image image) {
    save(image);
    std::copy(image.begin(), image.end(), array_.begin());
}

void FlashRam::require_initialized() const {
    if (!initialized_) {
        throw std::logic_error("FlashRAM must be initialized before game startup");
    }
}

void FlashRam::read_bytes(uint32_t offset, std::span<uint8_t> out) const {
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t position = offset + static_cast<uint32_t>(i);
        uint8_t value = 0;
        switch (mode_) {
            case read_array:
                // The transfer's start offset picks the half of the window for all its bytes. In
                // this mode the half with side_bit set reads as zeros.
                if ((offset & side_bit) == 0) {
                    // The block comes from the start offset and only the position inside it
                    // advances: four bytes from 0x7FFE come from 0x7FFE, 0x7FFF, 0x0000 and
                    // 0x0001. Blocks beyond the chip, such as offset 0x40000, read as zeros.
                    const uint32_t q = (offset & ~block_mask) | (position & block_mask);
                    value = q < chip_size ? array_[q] : 0;
                }
                break;
            case status:
                // With side_bit clear, a word reads as 0x008C008C.
                value = (offset & side_bit) != 0 ? 0xFF : (i % 2 == 0 ? 0x00 : 0x8C);
                break;
            case silicon_id:
                // Counts from the start of the transfer, not from the offset, so a four-byte read
                // returns the first half of the identifier wherever it is aimed.
                value = silicon_identifier[i % 8];
                break;
            case page_load:
                value = page_buffer_[position % page_size];
                break;
        }
        out[i] = value;
    }
}

void FlashRam::accept_data(uint32_t offset, std::span<const uint8_t> data) {
    // Data sent in status mode is dropped without an error; in the array and identifier modes it
    // throws.
    if (mode_ == status) {
        return;
    }
    if (mode_ != page_load) {
        throw std::runtime_error(load_byte_page_required);
    }
    for (size_t i = 0; i < data.size(); ++i) {
        // Offsets wrap within the page, so data longer than 128 bytes overwrites its own
        // beginning: of 200 bytes, the last 72 replace the first 72.
        page_buffer_[(offset + i) % page_size] = data[i];
    }
}

void FlashRam::execute_command(uint32_t command_word) {
    trace("flash_command", window_base + command_offset, command_word, 4);
    const uint32_t top = command_word >> 24;
    // Status mode needs two 0xD2 commands in a row; a different command between them, even an
    // unsupported one, starts the count again.
    if (top != 0xD2) {
        status_armed_ = false;
    }
    switch (top) {
        case 0xD2:
            if (status_armed_) {
                status_armed_ = false;
                mode_ = status;
            } else {
                status_armed_ = true;
            }
            break;
        case 0xE1:
            mode_ = silicon_id;
            break;
        case 0xF0:
            mode_ = read_array;
            break;
        case 0xB4:
            mode_ = page_load;
            break;
        case 0x4B:
            erase_kind_ = erase_sector;
            // The low bits hold a page number, and a sector is 128 pages: page 0x180 gives sector
            // 3, which starts at 0xC000. The mask keeps the result within the chip's eight
            // sectors.
            erase_sector_ = (command_word >> 7) & 7;
            break;
        case 0x3C:
            erase_kind_ = erase_chip;
            break;
        case 0x78:
            erase();
            break;
        case 0xA5:
            // Ten bits give 1024 pages of 128 bytes, exactly the chip, so the page cannot run past
            // the array.
            program(command_word & 0x3FF);
            break;
        default:
            throw std::runtime_error("unsupported FlashRAM command: " + std::to_string(top));
    }
}

// A failed save must not end the game nor lose what it wrote: the array takes
// the new image either way, so the game reads back its own data and the next
// erase or program writes it out with the rest of the chip.
void FlashRam::persist(Image image) {
    std::string cause;
    try {
        save(image);
        return;
    } catch (const files::Error& error) {
        // Failing after the image replaced the save, only the folder's flush failed.
        if (error.fault() == files::Fault::not_durable) {
            const std::string notice = "The game was saved to " + save_path_.string() +
                                       ", but it may not survive a crash (" + error.what() +
                                       "); the next save tries again";
            guestos::report_runtime_notice(notice.c_str());
            return;
        }
        cause = error.reason();
    } catch (const std::exception& error) {
        cause = error.what();
    }
    const std::string notice =
        "Could not save the game to " + save_path_.string() + ": " + cause + "; the next save tries again";
    guestos::report_runtime_notice(notice.c_str());
}

void FlashRam::erase() {
    // Without a preceding 0x4B or 0x3C, the erase command changes nothing, not even the mode.
    if (erase_kind_ == erase_none) {
        return;
    }
    std::vector<uint8_t> image(array_.begin(), array_.end());
    if (erase_kind_ == erase_chip) {
        std::fill(image.begin(), image.end(), 0xFF);
    } else {
        std::fill_n(image.begin() + erase_sector_ * sector_size, sector_size, 0xFF);
    }
    persist(Image(image.data(), chip_size));
    std::copy(image.begin(), image.end(), array_.begin());
    mode_ = status;
    // The choice is used up, so another 0x78 does nothing until a sector or the chip is chosen
    // again.
    erase_kind_ = erase_none;
}

void FlashRam::program(uint32_t page) {
    std::vector<uint8_t> image(array_.begin(), array_.end());
    const size_t start = size_t{page} * page_size;
    for (size_t i = 0; i < page_size; ++i) {
        // Programming can only clear bits, as on real flash: 0x3C over 0xF0 leaves 0x30. A page
        // must be erased first to take arbitrary data.
        image[start + i] &= page_buffer_[i];
    }
    persist(Image(image.data(), chip_size));
    std::copy(image.begin(), image.end(), array_.begin());
    mode_ = status;
    // 0xFF leaves the array unchanged in the AND above, so bytes the next page load does not fill
    // keep their stored values.
    page_buffer_.fill(0xFF);
}

void FlashRam::trace(const char* operation, uint32_t address, uint32_t value, size_t size) const {
    // The callback is optional. It runs with the mutex held, so it must not call back into the
    // unit's locking methods.
    if (trace_) {
        trace_(operation, address, value, size);
    }
}

}  // namespace vorn::desktop
