#pragma once
// The container level of zip archives: the central directory (ZIP64 included)
// and where each member's data lies. The central directory is the one source of
// sizes and checksums, so members written with data descriptors read the same.

#include "common/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vmq::zip {

enum class MemberKind { file, folder, link };

struct Member {
    // As stored, with the separators it was written with; names written without
    // the UTF-8 flag are converted from code page 437.
    std::string name;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc32 = 0;
    uint64_t compressed_size = 0;
    uint64_t size = 0;
    uint64_t local_header_offset = 0;
    MemberKind kind = MemberKind::file;
    // The permission bits a Unix zip tool stored for a file member; none when
    // the archive was made elsewhere or recorded no file type with them.
    std::optional<uint16_t> unix_mode;
};

// Compression methods read by the decoder (zip_decode.h).
inline constexpr uint16_t kStored = 0;
inline constexpr uint16_t kDeflate = 8;
inline constexpr uint16_t kDeflate64 = 9;
inline constexpr uint16_t kBzip2 = 12;
inline constexpr uint16_t kLzma = 14;
inline constexpr uint16_t kZstd = 93;
inline constexpr uint16_t kXz = 95;
// Method number that marks AES encryption.
inline constexpr uint16_t kAes = 99;

// Traditional or AES encryption (or the never-used strong encryption).
bool is_encrypted(const Member& member);

// Reads the central directory of a whole archive held in memory. Members whose
// data overlap (two entries sharing bytes, as in zip bombs) are refused, so the
// output can never exceed the sum of the sizes the entries declare.
Result<std::vector<Member>> read_directory(std::span<const unsigned char> archive);

// The compressed bytes of one member, found through its local header.
Result<std::span<const unsigned char>> member_data(std::span<const unsigned char> archive,
                                                   const Member& member);

} // namespace vmq::zip
