/*
 * Leads from an open archive to a table of its members, and from one entry of that table to the
 * member's bytes. read_archive_index finds the header line, inflates the stream at the offset
 * given there and passes the result to archive_index_from_pickle, which checks the shapes and
 * undoes the XOR. The numbers in an entry are still only what the archive claims. member_fits
 * holds them against the archive's size, and read_archive_member asks it before allocating.
 */
#include "rpa/archive_index.h"

#include "common/unicode_text.h"
#include "rpa/archive_header.h"
#include "rpa/pickle.h"
#include "rpa/zlib_inflate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vmq {
namespace {

constexpr std::size_t max_header_read = 64;

// A pread may return fewer bytes than asked, so the loop goes on until all have come; the end of
// the file before that is a failure. The descriptor's own position is neither used nor moved.
bool read_exactly(int fd, std::uint8_t* out, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// [(offset, length, prefix, ...), ...] with 64-bit integers; nothing else is a member.
std::optional<ArchiveEntry> member_of(const pickle::Document& doc, const pickle::Node& value,
                                      std::uint64_t key) {
    if (value.kind != pickle::Kind::list || value.items.empty())
        return std::nullopt;
    // Only the first tuple of the list counts; further ones are ignored, as are items after the
    // third.
    const pickle::Node& tuple = doc[value.items[0]];
    if (tuple.kind != pickle::Kind::tuple || tuple.items.size() < 3)
        return std::nullopt;
    const pickle::Node& offset = doc[tuple.items[0]];
    const pickle::Node& length = doc[tuple.items[1]];
    if (offset.kind != pickle::Kind::integer || length.kind != pickle::Kind::integer)
        return std::nullopt;
    // pickle_bytes gives an empty text for a node that is neither bytes nor text, so a None there
    // means no prefix. The XOR works on the bit pattern: a stored 0x1234 with key 0xFF becomes
    // 0x12CB.
    return ArchiveEntry{std::string(pickle::pickle_bytes(doc[tuple.items[2]])),
                        static_cast<std::uint64_t>(offset.integer) ^ key,
                        static_cast<std::uint64_t>(length.integer) ^ key};
}

} // namespace

std::string normalize_archive_name(std::string_view name) {
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return lower_case(slashed);
}

std::optional<ArchiveIndex> archive_index_from_pickle(std::span<const std::uint8_t> pickled,
                                                      std::uint64_t key, std::size_t max_members,
                                                      std::string* refused) {
    // A member takes six values (its name, a list, a tuple and three items); room
    // for a few more each keeps odd but honest indexes while stopping the decoder
    // soon after an index grows past the limit.
    pickle::Limits limits;
    // The default of 131072 members gives 1048640 nodes, unless the decoder's own limit is lower.
    limits.max_nodes = std::min(limits.max_nodes, max_members * 8 + 64);
    bool over_limits = false;
    const Result<pickle::Document> doc = pickle::decode(pickled, limits, &over_limits);
    const auto too_many = [&](const std::string& how_many) -> std::optional<ArchiveIndex> {
        if (refused != nullptr)
            *refused = "its index names " + how_many + " members; the launcher reads at most " +
                       std::to_string(max_members);
        return std::nullopt;
    };
    if (!doc.ok()) {
        if (over_limits)
            return too_many("more than " + std::to_string(max_members));
        return std::nullopt;
    }
    if (doc->root_node().kind != pickle::Kind::dict)
        return std::nullopt;
    // Keys and values alternate in a dict's items, hence the halving. The node limit does not make
    // this test needless: members that share memoised values take fewer nodes.
    if (doc->root_node().items.size() / 2 > max_members)
        return too_many(std::to_string(doc->root_node().items.size() / 2));
    ArchiveIndex index;
    const auto entries = pickle::text_entries(*doc, doc->root_node());
    index.reserve(entries.size());
    // Names come in byte order, so "A.png" is put in before "a.png" and the latter replaces it
    // under their common key.
    for (const auto& [name, value] : entries) {
        if (auto entry = member_of(*doc, (*doc)[value], key))
            index.insert_or_assign(normalize_archive_name(name), std::move(*entry));
    }
    return index;
}

std::optional<ArchiveIndex> read_archive_index(int fd, std::uint64_t size, std::size_t max_members,
                                               std::string* refused) {
    char head[max_header_read];
    ssize_t got = 0;
    do {
        got = ::pread(fd, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return std::nullopt;
    const void* line_end = std::memchr(head, '\n', static_cast<std::size_t>(got));
    if (line_end == nullptr)
        return std::nullopt;
    const auto header = parse_archive_header(
        std::string_view(head, static_cast<std::size_t>(static_cast<const char*>(line_end) - head)));
    // An offset at or past the end leaves nothing to inflate.
    if (!header || header->index_offset >= size)
        return std::nullopt;
    const auto pickled = zlib_inflate_file(fd, header->index_offset, max_index_size);
    if (!pickled)
        return std::nullopt;
    return archive_index_from_pickle(
        std::span(reinterpret_cast<const std::uint8_t*>(pickled->data()), pickled->size()), header->key,
        max_members, refused);
}

bool member_fits(std::uint64_t size, const ArchiveEntry& entry) {
    const std::uint64_t prefix = entry.prefix.size();
    // The tests run in this order so that neither subtraction can wrap below zero, and no sum is
    // formed that could overflow. With 1000 bytes, an entry at 900 of length 110 and a 10-byte
    // prefix needs 100 stored bytes and just fits.
    return entry.length >= prefix && entry.offset <= size && entry.length - prefix <= size - entry.offset;
}

std::optional<std::vector<std::uint8_t>> read_archive_member(int fd, std::uint64_t size,
                                                             const ArchiveEntry& entry) {
    const std::uint64_t prefix = entry.prefix.size();
    if (!member_fits(size, entry))
        return std::nullopt;
    // After the check the length is at most the archive's size plus the prefix, so a made-up
    // length cannot ask for an arbitrary amount of memory.
    std::vector<std::uint8_t> content(static_cast<std::size_t>(entry.length));
    std::copy(entry.prefix.begin(), entry.prefix.end(), content.begin());
    if (!read_exactly(fd, content.data() + prefix, content.size() - prefix, entry.offset))
        return std::nullopt;
    return content;
}

} // namespace vmq
