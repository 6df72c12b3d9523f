#pragma once
// The index of an RPA archive: after the header line, a zlib stream holding a
// pickled dict from member name to [(offset, length, prefix), ...], offset and
// length XORed with the header's key.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vmq {

struct ArchiveEntry {
    std::string prefix;
    std::uint64_t offset = 0;
    std::uint64_t length = 0; // counts the prefix
};

// By normalize_archive_name of the stored name.
using ArchiveIndex = std::unordered_map<std::string, ArchiveEntry>;

// An index inflating to more than this is refused (real ones take a few MiB).
constexpr std::size_t max_index_size = std::size_t{64} << 20;

// An index naming more members than this is refused: real games' archives hold
// tens of thousands, and each member costs the decoded index some hundreds of
// bytes and microseconds.
constexpr std::size_t max_index_members = std::size_t{1} << 17;

// Backslashes become slashes, then the full Unicode lower-case mapping applies.
std::string normalize_archive_name(std::string_view name);

// The members of a pickled index; none when it does not decode or its root is
// not a dict. Entries of another shape are skipped; of two names that normalise
// alike, the later in byte order wins. An index of more than max_members entries
// is none too, and `refused` (when given) then says so in a sentence; the decoder
// stops long before such an index is whole.
std::optional<ArchiveIndex> archive_index_from_pickle(std::span<const std::uint8_t> pickled,
                                                      std::uint64_t key,
                                                      std::size_t max_members = max_index_members,
                                                      std::string* refused = nullptr);

// Header and index of the open archive of the given size. The header is one read
// of at most 64 bytes and must hold a line feed.
std::optional<ArchiveIndex> read_archive_index(int fd, std::uint64_t size,
                                               std::size_t max_members = max_index_members,
                                               std::string* refused = nullptr);

// Whether the entry's stored bytes (its length less its prefix, at its offset) lie
// within an archive of `size` bytes.
bool member_fits(std::uint64_t size, const ArchiveEntry& entry);

// The member's content: its prefix, then its bytes at its offset. None when the
// entry does not fit the archive's size or the read comes up short.
std::optional<std::vector<std::uint8_t>> read_archive_member(int fd, std::uint64_t size,
                                                             const ArchiveEntry& entry);

} // namespace vmq
