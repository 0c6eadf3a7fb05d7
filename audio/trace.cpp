/*
 * Records blocks into buffers sized at arming and later exports them. Both recorders go through
 * TraceStream::claim, which reserves a block and its span of floats, then fill that span: the
 * source side reorders and converts guest samples, the output side copies floats. Trace::write
 * saves each stream's used part and describes both in one JSON file, then disarms. A non-empty
 * folder path marks the trace as armed, while the atomic bounds decide which fields are recorded.
 */
#include "audio/trace.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "audio/guest_samples.h"
#include "files/files.h"

namespace vorn::audio {

namespace fs = std::filesystem;

namespace {

static_assert(std::endian::native == std::endian::little, "the sample files are little-endian floats");

// Creates the file anew: whatever was put at its name while the trace ran (a
// link, a named pipe) is removed, never followed or waited on.
void write_file(const fs::path& path, const char* bytes, size_t size) {
    files::write_new_file(path, std::string_view(bytes, size));
}

// nlohmann::json sorts object keys, so the order written here does not affect the exported text.
nlohmann::json block_json(const TraceBlock& block) {
    return {
        {"field", block.field},   {"stream", block.stream}, {"seconds", block.seconds},
        {"correction", block.correction},
        {"offset", block.offset}, {"frames", block.frames}, {"rate", block.rate},
        {"played", block.played}, {"starved", block.starved},
    };
}

nlohmann::json stream_json(const TraceStream& stream) {
    nlohmann::json blocks = nlohmann::json::array();
    // The vector has its full table size from arming on; only the first `used` entries are
    // recorded blocks.
    for (uint64_t k = 0; k < stream.used; ++k) {
        blocks.push_back(block_json(stream.blocks[k]));
    }
    return {{"truncated", stream.truncated}, {"frames", stream.written / 2}, {"blocks", std::move(blocks)}};
}

}  // namespace

void TraceStream::reset() {
    samples.assign(float_capacity, 0.0f);
    blocks.assign(Trace::max_blocks, TraceBlock{});
    written = 0;
    used = 0;
    truncated = false;
}

// The block is taken by value so its frame count can be cut to the room left: 534 frames with room
// for 500 are stored as 500. Counts and offsets are in stereo frames, `written` in floats, hence
// the factors of 2.
std::span<float> TraceStream::claim(TraceBlock block) {
    if (used == blocks.size()) {
        truncated = true;
        return {};
    }
    const uint64_t room = (samples.size() - written) / 2;
    if (room < block.frames) {
        truncated = true;
        block.frames = room;
    }
    if (block.frames == 0) {
        return {};
    }
    block.offset = written / 2;
    blocks[used++] = block;
    const std::span<float> destination(samples.data() + written, 2 * block.frames);
    written += 2 * block.frames;
    return destination;
}

void Trace::arm(const fs::path& folder, uint64_t from, uint64_t to, bool device_running, int64_t now_ns) {
    if (device_running || armed() || from == 0 || from > to || to - from > max_window) {
        throw std::runtime_error("Audio trace requires an idle device and at most 600 fields");
    }
    folder_ = folder;
    source_.reset();
    output_.reset();
    armed_ns_ = now_ns;
    from_.store(from, std::memory_order_relaxed);
    to_.store(to, std::memory_order_relaxed);
}

void Trace::record_source(const TraceBlock& block, const int16_t* samples) {
    const std::span<float> out = source_.claim(block);
    // Runs over the claimed span and not block.frames, which may be larger when the block was cut.
    for (size_t k = 0; k < out.size() / 2; ++k) {
        out[2 * k] = guest_left(samples, k);
        out[2 * k + 1] = guest_right(samples, k);
    }
}

void Trace::record_output(const TraceBlock& block, const float* samples) {
    const std::span<float> out = output_.claim(block);
    // An empty claim has a null data pointer, which memcpy must not be given even for zero bytes.
    if (!out.empty()) {
        std::memcpy(out.data(), samples, out.size_bytes());
    }
}

void Trace::write() {
    if (!armed()) {
        return;
    }
    fs::create_directories(folder_);
    // The folder was new and private when the trace was armed; a link put in
    // its place since would carry the files elsewhere.
    if (fs::is_symlink(fs::symlink_status(folder_))) {
        throw std::runtime_error(folder_.string() + " is a link");
    }
    nlohmann::json root = {{"format", "f32le-stereo"}, {"from", from_.load()}, {"to", to_.load()}};
    for (const TraceStream* stream : {&source_, &output_}) {
        const auto* bytes = reinterpret_cast<const char*>(stream->samples.data());
        write_file(folder_ / (std::string(stream->name) + ".f32"), bytes, stream->written * sizeof(float));
        root[stream->name] = stream_json(*stream);
    }
    const std::string text = root.dump(2) + "\n";
    write_file(folder_ / "audio.json", text.data(), text.size());
    // Comes last, so an export that throws leaves the trace armed with its recording intact.
    disarm();
}

// No field is both at least 1 and at most 0, so records() turns false. The recorded streams stay
// readable until the next arm().
void Trace::disarm() {
    folder_.clear();
    from_.store(1, std::memory_order_relaxed);
    to_.store(0, std::memory_order_relaxed);
}

}  // namespace vorn::audio
