// The audio trace: for a window of video fields it records every DMA as the
// guest handed it over ("source") and every period the device received
// ("output"), as raw float samples and one block record each, and exports
// them as "source.f32", "output.f32" and "audio.json". All memory is taken
// when the trace is armed; recording never allocates.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace vorn::audio {

struct TraceBlock {
    uint64_t field = 0;        // video-field counter when recorded
    uint64_t stream = 0;       // stream id of the frames
    double seconds = 0.0;      // steady-clock seconds since the trace was armed
    double correction = 0.0;   // output: the ring's rate correction; source: 0
    uint64_t offset = 0;       // first frame in the stream's sample file
    uint64_t frames = 0;       // frames recorded
    uint32_t rate = 0;         // source: the AI rate; output: 48000
    uint32_t played = 0;       // output: frames produced from the ring
    bool starved = false;      // output: the callback underran
};

struct TraceStream {
    TraceStream(const char* name, size_t float_capacity) : name(name), float_capacity(float_capacity) {}

    const char* name;
    size_t float_capacity;
    std::vector<float> samples;
    std::vector<TraceBlock> blocks;
    uint64_t written = 0;  // floats used
    uint64_t used = 0;     // blocks used
    bool truncated = false;

    // Sizes the buffers and forgets what was recorded.
    void reset();
    // Stores a block of up to block.frames frames (fewer when the samples
    // run out) and returns where its interleaved floats go: empty when
    // nothing more fits.
    std::span<float> claim(TraceBlock block);
};

class Trace {
public:
    static constexpr size_t source_floats = 2304000;  // 1152000 stereo frames
    static constexpr size_t output_floats = 1152000;  // 12 s at 48000 Hz
    static constexpr size_t max_blocks = 4096;
    static constexpr uint64_t max_window = 600;

    // Throws std::runtime_error when the device runs, a trace is armed, from
    // is 0, from > to or the window is wider than 600 fields.
    void arm(const std::filesystem::path& folder, uint64_t from, uint64_t to, bool device_running, int64_t now_ns);
    bool armed() const { return !folder_.empty(); }
    // Whether a block at this video field is recorded.
    bool records(uint64_t field) const {
        return from_.load(std::memory_order_relaxed) <= field && field <= to_.load(std::memory_order_relaxed);
    }
    double seconds_at(int64_t now_ns) const { return static_cast<double>(now_ns - armed_ns_) / 1e9; }

    // One DMA of block.frames frames of 16-bit samples in guest order
    // (right, left per frame). Only the producer calls it.
    void record_source(const TraceBlock& block, const int16_t* samples);
    // One device period as written. Only the device callback calls it.
    void record_output(const TraceBlock& block, const float* samples);

    // Writes the sample files and "audio.json" into the folder, then
    // disarms. Nothing while disarmed. Throws on file errors.
    void write();
    void disarm();

    const TraceStream& source() const { return source_; }
    const TraceStream& output() const { return output_; }

private:
    std::filesystem::path folder_;
    // An empty window (from > to) while disarmed.
    std::atomic<uint64_t> from_{1};
    std::atomic<uint64_t> to_{0};
    int64_t armed_ns_ = 0;
    TraceStream source_{"source", source_floats};
    TraceStream output_{"output", output_floats};
};

}  // namespace vorn::audio
