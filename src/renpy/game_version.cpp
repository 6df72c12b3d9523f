/*
 * Finds a Ren'Py game's version from its script archive. The path runs from the header line to the
 * compressed, pickled index, then to the options script, its slot 1 statements and the first
 * quoted version in them. A stage that fails ends the search with an empty result, so the caller
 * learns only that no version was found, not why.
 */
#include "renpy/game_version.h"

#include "common/file_bytes.h"
#include "common/unicode_text.h"
#include "rpa/archive_header.h"
#include "rpa/archive_index.h"
#include "rpa/pickle.h"
#include "rpa/zlib_inflate.h"

#include <algorithm>
#include <string_view>

namespace vmq {
namespace {

// A compiled script: "RENPY RPC2", then records of slot, start and length (32-bit
// little-endian, 12 bytes each) up to a slot 0; slot 1 holds the zlib-compressed
// statements.
constexpr std::string_view container_magic = "RENPY RPC2";
constexpr std::size_t record_size = 12;
// 10 + 12 = 22 bytes: the magic and one whole record.
constexpr std::size_t min_container_size = container_magic.size() + record_size;

// Assembles the bytes by shifting, so host byte order and alignment don't matter: 01 02 00 00
// gives 1 + 2 * 256 = 513. The caller must make sure four bytes exist from at.
std::uint32_t u32_at(const std::string& data, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= std::uint32_t{static_cast<std::uint8_t>(data[at + i])} << (8 * i);
    return v;
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The compiled options script among the archive's members, or none. Only the
// first name that looks like one is tried.
std::optional<std::string> options_script(std::span<const std::uint8_t> archive, const pickle::Document& doc,
                                          std::uint64_t key) {
    for (const auto& [name, value_id] : pickle::text_entries(doc, doc.root_node())) {
        const std::string lowered = lower_case(name);
        // Lower-casing lets "Options.RPYC" match, while "game/tl/french/options.rpyc" is passed
        // over as a translation.
        if (!lowered.ends_with("options.rpyc") || lowered.find("/tl/") != std::string::npos ||
            lowered.find("screens") != std::string::npos)
            continue;
        const pickle::Node& value = doc[value_id];
        // An entry of another shape is skipped and the search goes on; once the shape fits, a
        // wrong number type or range ends it.
        if (value.kind != pickle::Kind::list || value.items.empty())
            continue;
        const pickle::Node& tuple = doc[value.items[0]];
        if (tuple.kind != pickle::Kind::tuple || tuple.items.size() < 3)
            continue;

        const pickle::Node& offset_node = doc[tuple.items[0]];
        const pickle::Node& length_node = doc[tuple.items[1]];
        if (offset_node.kind != pickle::Kind::integer || length_node.kind != pickle::Kind::integer)
            return std::nullopt;
        // The index stores both numbers XORed with the header's key, and a second XOR restores
        // them: stored 0x1234 with key 0x00FF gives 0x12CB.
        const std::uint64_t offset = static_cast<std::uint64_t>(offset_node.integer) ^ key;
        const std::uint64_t length = static_cast<std::uint64_t>(length_node.integer) ^ key;
        const std::string_view prefix = pickle::pickle_bytes(doc[tuple.items[2]]);
        // The order of these tests keeps both subtractions from wrapping. With 100 archive bytes,
        // offset 90, length 14 and a 4-byte prefix, the remaining 10 bytes just fit.
        if (length < prefix.size() || offset > archive.size() ||
            length - prefix.size() > archive.size() - offset)
            return std::nullopt;
        // length counts the prefix kept in the index, so only the rest is taken from the archive.
        std::string container(prefix);
        const auto stored = archive.subspan(static_cast<std::size_t>(offset), length - prefix.size());
        container.append(stored.begin(), stored.end());
        return container;
    }
    return std::nullopt;
}

// The inflated statements of slot 1; a later slot-1 record replaces an earlier one.
std::optional<std::string> statements_of(const std::string& container) {
    if (container.size() < min_container_size || !container.starts_with(container_magic))
        return std::nullopt;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> slot1;
    // A trailing piece shorter than a record is never read.
    for (std::size_t at = container_magic.size(); at + record_size <= container.size(); at += record_size) {
        const std::uint32_t slot = u32_at(container, at);
        if (slot == 0)
            break;
        if (slot == 1)
            slot1.emplace(u32_at(container, at + 4), u32_at(container, at + 8));
    }
    if (!slot1)
        return std::nullopt;
    const auto [start, length] = *slot1;
    // start counts from the container's first byte, magic included. Widening before the addition
    // matters, as 0xFFFFFFFF + 1 would wrap to 0 in 32 bits.
    if (std::uint64_t{start} + length > container.size())
        return std::nullopt;
    return zlib_inflate(as_bytes(std::string_view(container).substr(start, length)), max_index_size);
}

bool is_version_char(std::uint8_t c) {
    return (c >= '0' && c <= '9') || c == '.';
}

bool is_digit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Accepts digits and dots between double quotes, with a digit at both ends and at least one dot:
// "8.2.0" is returned without its quotes, while "8", ".5" and "1." are passed over. The first
// match wins.
std::optional<std::string> find_quoted_version(std::span<const std::uint8_t> data) {
    // Moves on by one byte after a failed try, so a closing quote is also tried as an opening one.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] != '"')
            continue;
        std::size_t end = i + 1;
        while (end < data.size() && is_version_char(data[end]))
            ++end;
        // The size test must come before data[end], since the run may reach the end of the data.
        if (end == i + 1 || end == data.size() || data[end] != '"')
            continue;
        const auto run = data.subspan(i + 1, end - i - 1);
        if (is_digit(run.front()) && is_digit(run.back()) &&
            std::find(run.begin(), run.end(), '.') != run.end())
            return std::string(run.begin(), run.end());
    }
    return std::nullopt;
}

std::optional<std::string> game_version_from_scripts(std::span<const std::uint8_t> archive) {
    const auto line_end = std::find(archive.begin(), archive.end(), '\n');
    if (line_end == archive.end())
        return std::nullopt;
    const std::string_view line(reinterpret_cast<const char*>(archive.data()),
                                static_cast<std::size_t>(line_end - archive.begin()));
    const auto header = parse_archive_header(line);
    // An offset equal to the archive's size passes and gives an empty span.
    if (!header || header->index_offset > archive.size())
        return std::nullopt;
    const auto pickled =
        zlib_inflate(archive.subspan(static_cast<std::size_t>(header->index_offset)), max_index_size);
    if (!pickled)
        return std::nullopt;
    const Result<pickle::Document> doc = pickle::decode(as_bytes(*pickled));
    // ok() is tested first because doc-> needs a decoded document; the root must be a dict for the
    // name lookup.
    if (!doc.ok() || doc->root_node().kind != pickle::Kind::dict)
        return std::nullopt;
    const auto container = options_script(archive, *doc, header->key);
    if (!container)
        return std::nullopt;
    const auto statements = statements_of(*container);
    if (!statements)
        return std::nullopt;
    return find_quoted_version(as_bytes(*statements));
}

// Loads the whole archive, because the index offsets count from its first byte.
std::optional<std::string> read_game_version(const std::filesystem::path& folder) {
    const auto archive = read_file_bytes(folder / "game" / "scripts.rpa");
    if (!archive)
        return std::nullopt;
    return game_version_from_scripts(*archive);
}

} // namespace vmq
