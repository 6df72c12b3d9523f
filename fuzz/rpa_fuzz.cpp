// The archive reader and the game version reader on arbitrary bytes, in two ways
// picked by the first byte:
//   even: the rest is the whole archive file;
//   odd:  the next byte is the length N of a data region; the harness writes a
//         header line, those N bytes, then the remaining bytes zlib-compressed as
//         the index, so that fuzzed pickles reach the index and member reads.
// Every member of a decoded index is read; each read must stay within the file.

#include "renpy/game_version.h"
#include "rpa/archive_index.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

namespace {

std::string built_archive(std::span<const uint8_t> in) {
    if (in.empty())
        return {};
    const size_t region = std::min<size_t>(in[0], in.size() - 1);
    const auto data = in.subspan(1, region);
    const auto pickled = in.subspan(1 + region);
    uLongf packed_size = compressBound(pickled.size());
    std::string packed(packed_size, '\0');
    if (compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, pickled.data(), pickled.size()) !=
        Z_OK)
        std::abort();
    packed.resize(packed_size);
    char header[64];
    // The header's own length is fixed, so the offset is known before it is written.
    const size_t header_size = 34;
    std::snprintf(header, sizeof header, "RPA-3.0 %016zx %08x\n", header_size + region, 0u);
    return std::string(header, header_size) + std::string(data.begin(), data.end()) + packed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    const std::string archive =
        (data[0] & 1) == 0 ? std::string(rest.begin(), rest.end()) : built_archive(rest);

    (void)vmq::game_version_from_scripts(
        std::span(reinterpret_cast<const uint8_t*>(archive.data()), archive.size()));

    const int fd = ::memfd_create("rpa-fuzz", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, archive.data(), archive.size()) != static_cast<ssize_t>(archive.size()))
        std::abort();
    if (const auto index = vmq::read_archive_index(fd, archive.size())) {
        for (const auto& [name, entry] : *index) {
            const auto content = vmq::read_archive_member(fd, archive.size(), entry);
            if (content && content->size() > archive.size() + entry.prefix.size())
                __builtin_trap();
        }
    }
    ::close(fd);
    return 0;
}
