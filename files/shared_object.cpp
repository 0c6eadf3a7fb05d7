/*
 * Judges from its headers alone whether a shared object is whole enough to load. The ELF header is
 * read first, then the program header table it points to; the segments are then checked as plain
 * numbers against the file's size, without reading their contents. Each check relies on the ones
 * before it, so their order matters. A problem comes back as text, while a failed open or seek
 * throws.
 */
#include "files/shared_object.h"

#include <elf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "files/files.h"

namespace vorn::files {

namespace {

bool lies_within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // Subtracting keeps a huge length from wrapping round: with offset 10, length 2^64 - 5 and
    // size 100, a sum would come to 5 and pass, but here the length is compared with 90. The first
    // test keeps the subtraction from going below zero.
    return offset <= size && length <= size - offset;
}

// Reads `out.size()` bytes at `offset`; false when the file ends first.
bool read_at(const InputFile& file, const std::filesystem::path& path, std::uint64_t offset,
             std::span<std::uint8_t> out) {
    if (::lseek(file.descriptor.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        throw Error::failed(Fault::unreadable, "read", path, errno);
    }
    return read_up_to(file.descriptor, out, path) == out.size();
}

// What the loader reads through its mapping of the file while it loads the
// library, before relocation: the dynamic section, the notes it looks
// for properties in, and the initial thread-local data.
const char* read_while_loading(std::uint32_t type) {
    switch (type) {
        case PT_DYNAMIC:
            return "dynamic section";
        case PT_NOTE:
        case PT_GNU_PROPERTY:
            return "notes";
        case PT_TLS:
            return "thread-local data";
        default:
            return nullptr;
    }
}

std::string damaged(const std::string& what) { return "is incomplete or damaged: " + what; }

std::string segment_name(std::size_t index, std::size_t count) {
    return "segment " + std::to_string(index + 1) + " of " + std::to_string(count);
}

std::string segment_problem(std::span<const Elf64_Phdr> segments, std::uint64_t file_size) {
    std::size_t loadable = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Elf64_Phdr& segment = segments[i];
        // A segment with no bytes in the file, such as one of zeroed memory only, may carry any
        // offset.
        if (segment.p_filesz > 0 && !lies_within(segment.p_offset, segment.p_filesz, file_size)) {
            return damaged(segment_name(i, segments.size()) + " (" + std::to_string(segment.p_filesz) +
                           " bytes from byte " + std::to_string(segment.p_offset) +
                           ") goes past the end of the file (" + std::to_string(file_size) + " bytes)");
        }
        if (segment.p_type == PT_LOAD) {
            ++loadable;
            if (segment.p_filesz > segment.p_memsz) {
                return damaged(segment_name(i, segments.size()) + " holds more bytes in the file than in memory");
            }
        }
    }
    if (loadable == 0) {
        return damaged("it has no loadable segment");
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Elf64_Phdr& segment = segments[i];
        const char* contents = read_while_loading(segment.p_type);
        if (contents == nullptr || segment.p_filesz == 0) {
            continue;
        }
        bool mapped = false;
        for (const Elf64_Phdr& load : segments) {
            // Addresses are compared, not file offsets, because the loader finds these parts
            // through its mapping. The bound is p_filesz, since memory beyond it does not come
            // from the file. For a load at 0x1000 with 0x200 bytes, a part at 0x1100 may hold up
            // to 0x100. It must fit inside a single load segment.
            mapped = mapped || (load.p_type == PT_LOAD && segment.p_vaddr >= load.p_vaddr &&
                                lies_within(segment.p_vaddr - load.p_vaddr, segment.p_filesz, load.p_filesz));
        }
        if (!mapped) {
            return damaged(segment_name(i, segments.size()) + " (its " + contents +
                           ") lies outside the part of the file that is loaded");
        }
    }
    return {};
}

}  // namespace

std::string shared_object_problem(const std::filesystem::path& path, std::uint64_t max_bytes) {
    const InputFile file = open_input(path, max_bytes);
    Elf64_Ehdr header{};
    std::span<std::uint8_t> header_bytes(reinterpret_cast<std::uint8_t*>(&header), sizeof header);
    const std::size_t got = read_up_to(file.descriptor, header_bytes, path);
    // Worked out before the length check, so that a 20-byte file starting with the magic is called
    // damaged rather than not ELF.
    const bool elf_magic = got >= SELFMAG && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0;
    if (got < sizeof header) {
        return elf_magic ? damaged("the file ends inside its ELF header")
                         : "is not an ELF shared object (too short or unreadable)";
    }
    if (!elf_magic) {
        return "is not an ELF shared object";
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_machine != EM_X86_64) {
        return "is not built for x86-64 (64-bit, little-endian)";
    }
    if (header.e_type != ET_DYN) {
        return "is not a shared object";
    }
    // The table is read straight into an array of Elf64_Phdr, so the entry size must match
    // exactly. PN_XNUM means the real count is stored elsewhere, and is refused.
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum == PN_XNUM) {
        return damaged("its ELF header describes no usable program headers");
    }
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    const std::span<std::uint8_t> table(reinterpret_cast<std::uint8_t*>(segments.data()),
                                        segments.size() * sizeof(Elf64_Phdr));
    // The bounds are checked before seeking; the read can still come up short if the file has
    // shrunk since it was opened.
    if (!lies_within(header.e_phoff, table.size(), file.size) || !read_at(file, path, header.e_phoff, table)) {
        return damaged("its program headers go past the end of the file (" + std::to_string(file.size) +
                       " bytes)");
    }
    return segment_problem(segments, file.size);
}

}  // namespace vorn::files
