/*
 * Checks the SHA-1 and SHA-256 code against three independent references: published digests, the
 * other implementation path, and the coreutils programs. The known-vector and coreutils tests loop
 * over the paths this processor can run, so a machine without the accelerated path still tests the
 * portable one. Digests are compared as lowercase hex, except where the two paths are compared
 * directly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "setup/digest.h"

namespace vorn::setup {
namespace {

// The portable path is listed unconditionally; the accelerated one is added only after the
// processor check, since it must not be run without the instructions it needs.
std::vector<DigestPath> available_paths() {
    std::vector<DigestPath> paths{DigestPath::portable};
    if (accelerated_digests_available()) paths.push_back(DigestPath::accelerated);
    return paths;
}

std::string hex(const auto& digest) {
    std::string text;
    // Two hex digits plus the terminating zero that snprintf writes.
    char pair[3];
    for (auto byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
        text += pair;
    }
    return text;
}

std::string repeat_a(std::size_t count) { return std::string(count, 'a'); }

struct Vector {
    std::string message;
    const char* sha1;
    const char* sha256;
};

// FIPS 180-4 example messages and messages whose tails straddle the block
// boundary (55, 56, 63, 64 and 65 bytes).
const std::vector<Vector>& vectors() {
    // Padding adds one marker byte and an eight-byte length to the message. With 55 bytes that
    // makes 55 + 1 + 8 = 64, exactly one block, whereas 56 bytes spill into a second. The
    // million-byte message exercises long runs of whole blocks. Being static, the table is built
    // once and shared by the tests.
    static const std::vector<Vector> table = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {repeat_a(55), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {repeat_a(56), "c2db330f6083854c99d4b5bfb6e8f29f201be699",
         "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {repeat_a(63), "03f09f5b158a7a8cdad920bddc29b81c18a551f5",
         "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {repeat_a(64), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {repeat_a(65), "11655326c708d70319be2610e8a57d9a5b959d3b",
         "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {repeat_a(1000000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return table;
}

TEST(Digest, KnownVectorsOnEveryPath) {
    for (DigestPath path : available_paths()) {
        for (const Vector& vector : vectors()) {
            SCOPED_TRACE("length " + std::to_string(vector.message.size()) +
                         (path == DigestPath::portable ? " portable" : " accelerated"));
            EXPECT_EQ(hex(sha1_digest(as_byte_span(vector.message), path)), vector.sha1);
            EXPECT_EQ(hex(sha256_digest(as_byte_span(vector.message), path)), vector.sha256);
        }
    }
}

TEST(Digest, HexTextIsLowercaseAndFixedLength) {
    for (const Vector& vector : vectors()) {
        // No path is passed here, so this covers whichever one the hex helpers use by themselves.
        EXPECT_EQ(sha1_hex(vector.message), vector.sha1);
        EXPECT_EQ(sha256_hex(vector.message), vector.sha256);
    }
    // A byte vector is taken in place too.
    const std::vector<std::uint8_t> bytes{'a', 'b', 'c'};
    EXPECT_EQ(sha1_hex(bytes), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Digest, PathsAgreeOnEveryTailLength) {
    if (!accelerated_digests_available()) GTEST_SKIP() << "no SHA extensions on this processor";
    // The fixed seed makes a failing length reproducible.
    std::mt19937 random(7);
    std::string message;
    // Lengths 0 to 300 pass through every remainder modulo 64 at least four times, with up to four
    // whole blocks in front of the tail. The message grows by one byte per round, and the span is
    // taken anew each time because push_back may move the string's storage.
    for (std::size_t length = 0; length <= 300; ++length) {
        const auto bytes = as_byte_span(message);
        ASSERT_EQ(sha1_digest(bytes, DigestPath::portable), sha1_digest(bytes, DigestPath::accelerated)) << length;
        ASSERT_EQ(sha256_digest(bytes, DigestPath::portable), sha256_digest(bytes, DigestPath::accelerated))
            << length;
        message.push_back(static_cast<char>(random()));
    }
}

// Returns the first word the tool prints, which for the coreutils checksum programs is the digest
// ahead of the file name. If the pipe cannot be opened the result is empty, so the comparison with
// a real digest fails instead of passing unnoticed.
std::string run_tool(const std::string& tool, const std::filesystem::path& file) {
    const std::string shell = tool + " '" + file.string() + "'";
    FILE* pipe = ::popen(shell.c_str(), "r");
    std::string output;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    if (pipe) ::pclose(pipe);
    return output.substr(0, output.find(' '));
}

TEST(Digest, MatchesCoreutilsOnRandomBuffers) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("vorn-digest-" + std::to_string(::getpid()) + ".bin");
    std::mt19937_64 random(42);
    for (std::size_t size : {std::size_t{0}, std::size_t{1} << 20, std::size_t{32} << 20}) {
        std::string buffer(size, '\0');
        // Fills the buffer eight bytes at a time. The sizes, 0, 1 MiB and 32 MiB, are multiples of
        // eight, so no tail is left as zeros, and for size 0 the loop does not run.
        for (std::size_t k = 0; k + 8 <= size; k += 8) {
            const std::uint64_t value = random();
            std::memcpy(buffer.data() + k, &value, 8);
        }
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the tools read it.
        std::ofstream(file, std::ios::binary).write(buffer.data(), static_cast<std::streamsize>(size));
        const std::string expected1 = run_tool("sha1sum", file);
        const std::string expected256 = run_tool("sha256sum", file);
        for (DigestPath path : available_paths()) {
            SCOPED_TRACE("size " + std::to_string(size));
            EXPECT_EQ(hex(sha1_digest(as_byte_span(buffer), path)), expected1);
            EXPECT_EQ(hex(sha256_digest(as_byte_span(buffer), path)), expected256);
        }
    }
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace vorn::setup
