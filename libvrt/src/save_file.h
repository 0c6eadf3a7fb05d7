// The save buffer: the runtime's image of the cartridge save memory for the
// save types it emulates itself (EEPROM and SRAM). Guest writes land in the
// buffer at once; a writer thread folds bursts of writes together and writes
// the whole buffer to storage/"saves"/[subfolder/]name".bin" through the
// backup-file scheme.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vrt {

// Sets the path for the current game, sizes the buffer for its save type,
// reads the file and starts the writer thread. Once, at game start.
void init_save(uint8_t* rdram);
// Joins the writer thread, which leaves once the runtime has exited after
// writing every change still pending.
// Wakes the writer so that it sees new work or the exit flag.
void wake_save_writer();
void join_save_thread();

std::filesystem::path get_save_file_path();
// Subfolder may be empty; both must be plain names (not empty, no separator,
// not "." or ".."), else std::invalid_argument and nothing changes.
void set_save_file_path(const std::string& subfolder, const std::string& name);
// Switches the buffer to another save file once the writer has written the
// pending changes to the current one. Never from the writer thread.
void change_save_file(const std::string& subfolder, const std::string& name);

// Fills the buffer from the current file ("<file>.bak" when the file cannot
// be opened); bytes the file does not cover become 0.
void read_save_file();
// Writes the whole buffer to the current file; a failure is reported and the
// buffer keeps its data. Called by the writer thread.
void write_save_file();

// Copies into and out of the buffer; the range must lie inside it (fatal
// otherwise). The writes wake the writer once each.
void save_write(uint8_t* rdram, int32_t ram_address, uint32_t offset, uint32_t count);
void save_write_bytes(const void* source, uint32_t offset, uint32_t count);
void save_read(uint8_t* rdram, int32_t ram_address, uint32_t offset, uint32_t count);
void save_clear(uint32_t start, uint32_t size, uint8_t value);

uint32_t save_size_for_type(uint32_t save_type);

// The writer thread's body.
void save_writer_thread();
// Number of buffer writes that reached the file since program start.
uint64_t save_file_writes();

}  // namespace vrt
