// The zip reader on arbitrary bytes: the central directory, each member's local
// header and its decoding by method, with the size and CRC-32 checks. Output is
// counted and dropped; members claiming more than 5 MiB are skipped so that a
// small input cannot ask for unbounded work.

#include "engine/zip_archive.h"
#include "engine/zip_decode.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const unsigned char> archive(data, size);
    vmq::Result<std::vector<vmq::zip::Member>> members = vmq::zip::read_directory(archive);
    if (!members.ok())
        return 0;
    for (const vmq::zip::Member& m : *members) {
        if (m.size > (uint64_t{5} << 20) || !vmq::zip::is_supported_method(m.method))
            continue;
        vmq::Result<std::span<const unsigned char>> bytes = vmq::zip::member_data(archive, m);
        if (!bytes.ok())
            continue;
        uint64_t seen = 0;
        vmq::Result<void> r = vmq::zip::decode_member(m, *bytes, [&](std::span<const unsigned char> block) {
            seen += block.size();
            return vmq::ok();
        });
        if (r.ok() && seen != m.size)
            __builtin_trap();
    }
    return 0;
}
