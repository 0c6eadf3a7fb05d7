/*
 * Copies a file the user picked into a new temporary in the import folder and judges it by how
 * many bytes arrived. copy_into_import_folder opens the input before it creates the output, lets
 * copy_stream move the bytes and close both streams, then turns the CopyOutcome into a path or an
 * error text. The output is deleted again unless the copy is complete and its size fits the kind.
 */
#include "desktop/import_copy.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "desktop/outside_file.h"
#include "platform/app.h"
#include "platform/io_stream.h"
#include "setup/command.h"

namespace vorn::desktop {

namespace {

constexpr size_t copy_block = 65536;

// Keeps the ways a copy can end apart, since a small total alone cannot tell a short file from a
// broken copy. The total includes the probe byte, so it can reach limit + 1.
struct CopyOutcome {
    uint64_t total = 0;
    bool reached_end = false;  // the input ended at end of file
    bool over_limit = false;
    bool output_closed = false;
};

// Copies in blocks until the end of the input or until the input holds one
// byte more than the limit (that byte is read but never written).
CopyOutcome copy_stream(platform::IoStream& input, platform::IoStream& output, uint64_t limit) {
    CopyOutcome outcome;
    for (;;) {
        // A file of exactly the limit and a longer one look alike here, so one more byte is asked
        // for. A ROM of 33554432 bytes takes 512 full blocks, and the probe must then meet the end
        // of the file.
        if (outcome.total == limit) {
            uint8_t probe = 0;
            if (input.read(&probe, 1) == 1) {
                outcome.total += 1;
                outcome.over_limit = true;
            } else {
                outcome.reached_end = input.status() == platform::IoStatus::eof;
            }
            break;
        }
        const size_t request = static_cast<size_t>(std::min<uint64_t>(copy_block, limit - outcome.total));
        const size_t moved = input.copy_to(output, request);
        outcome.total += moved;
        // A short count means either the end or a failure; only the input's status tells which.
        if (moved < request) {
            outcome.reached_end = input.status() == platform::IoStatus::eof;
            break;
        }
    }
    input.close();
    // The result of the close counts as part of the copy: the caller treats a failed close as a
    // failed copy.
    outcome.output_closed = output.close();
    return outcome;
}

}  // namespace

std::string import_temporary_name(uint64_t ticks_ns, uint32_t sequence) {
    return "vorn-import-" + std::to_string(ticks_ns) + "-" + std::to_string(sequence) + ".tmp";
}

ImportResult copy_into_import_folder(const std::string& chosen, ImportKind kind, const std::filesystem::path& folder) {
    const bool rom = kind == ImportKind::rom;
    ImportResult result;
    result.kind = kind;
    // The sequence keeps two names apart even when both copies read the same tick count.
    const uint32_t sequence = import_sequence.fetch_add(1);
    const std::filesystem::path temporary = folder / import_temporary_name(platform::ticks_ns(), sequence);

    // The chosen file is examined before it is read: a named pipe or a
    // device is refused at once, a file over the limit before any copying.
    const uint64_t limit = rom ? rom_import_limit : module_import_limit;
    const char* size_error =
        rom ? "Expected a 32 MiB ROM dump" : "The selected file is not a game module (empty or too large)";
    std::unique_ptr<platform::IoStream> input;
    try {
        input = platform::IoStream::from_descriptor(files::open_input(chosen, limit).descriptor.release());
    } catch (const files::Error& error) {
        if (error.fault() == files::Fault::too_large) {
            result.error = size_error + std::string(": ") + error.what();
        } else {
            result.error =
                std::string(rom ? "Cannot open the selected ROM: " : "Cannot open the selected game module: ") +
                refusal_cause(error);
        }
        return result;
    }
    std::unique_ptr<platform::IoStream> output;
    try {
        output = platform::IoStream::from_descriptor(files::create_file(temporary).release());
    } catch (const files::Error& error) {
        result.error = std::string(rom ? "Cannot create the ROM import file: "
                                       : "Cannot create the game module import file: ") +
                       refusal_cause(error);
        return result;
    }

    const CopyOutcome outcome = copy_stream(*input, *output, limit);
    // For a module this holds even one byte over the limit (536870913 > 0); such a copy is still
    // refused, because reached_end stays false for it.
    const bool size_ok = rom ? outcome.total == rom_import_limit : outcome.total > 0;
    const bool copied = outcome.output_closed && outcome.reached_end;
    if (copied && size_ok) {
        result.path = setup::path_to_utf8(temporary);
        return result;
    }
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    // A complete copy that gets here has the wrong size, so it shares the size message with an
    // input over the limit.
    if (outcome.over_limit || copied) {
        result.error = size_error;
    } else {
        result.error = rom ? "ROM import copy failed" : "Game module import copy failed";
    }
    return result;
}

}  // namespace vorn::desktop
