#pragma once
// Decoding of one zip member's data by its compression method, checked against
// the size and CRC-32 that the central directory records.

#include "common/result.h"
#include "engine/deflate64.h"
#include "engine/zip_archive.h"

#include <span>

namespace vmq::zip {

bool is_supported_method(uint16_t method);

// The most memory the launcher lets one LZMA or XZ member's decoder take (its
// dictionary; an XZ stream's own limit adds the decoder's small state to it), and
// what the decoders of the members extracted at once may take together.
inline constexpr uint64_t kDictionaryLimit = uint64_t{64} << 20;
inline constexpr uint64_t kDecodersAtOnce = 2 * (kDictionaryLimit + (uint64_t{4} << 20));

// Refuses, with a sentence, a member whose own header asks for a larger decoder
// than the launcher allows (an LZMA dictionary over kDictionaryLimit, beyond what
// the member's size could use). XZ members are held to the same limit as they
// decode.
Result<void> check_decoder_limits(const Member& member, std::span<const unsigned char> data);

// The memory the member's decoder can hold at once: its dictionary or window, no
// more than the member's size (the decoder never holds more than it has written),
// and its output block. At most kDecodersAtOnce.
uint64_t decoder_memory(const Member& member);

// Decodes `data` (from member_data) into `sink` in large blocks. A failure of the
// sink is answered unchanged; damage is worded with the member's name.
Result<void> decode_member(const Member& member, std::span<const unsigned char> data,
                           const InflateSink& sink);

} // namespace vmq::zip
