/*
 * Splits an archive's first line into words and reads the second and third as hexadecimal numbers;
 * the format tag in front is passed over without a check.
 */
#include "rpa/archive_header.h"

#include "common/unicode_text.h"

namespace vmq {
namespace {

std::optional<std::uint64_t> parse_hex(std::string_view word) {
    if (!word.empty() && word.front() == '+')
        word.remove_prefix(1);
    if (word.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : word) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // If one of the top four bits is set, the next shift would lose it, so the number is
        // refused; leading zeros may be of any count.
        if (value >> 60 != 0)
            return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

} // namespace

std::optional<ArchiveHeader> parse_archive_header(std::string_view line) {
    const auto words = split_white_space(line);
    if (!words || words->size() < 2)
        return std::nullopt;
    const auto offset = parse_hex((*words)[1]);
    if (!offset)
        return std::nullopt;
    // A key of 0 leaves XORed values as they are, so an archive without a key needs no case of its
    // own.
    ArchiveHeader header{*offset, 0};
    if (words->size() >= 3) {
        const auto key = parse_hex((*words)[2]);
        if (!key)
            return std::nullopt;
        header.key = *key;
    }
    return header;
}

} // namespace vmq
