#pragma once
// Decoding of one zip member's data by its compression method, checked against
// the size and CRC-32 that the central directory records.

#include "common/result.h"
#include "engine/deflate64.h"
#include "engine/zip_archive.h"

#include <span>

namespace vmq::zip {

bool is_supported_method(uint16_t method);

// Decodes `data` (from member_data) into `sink` in large blocks. A failure of the
// sink is answered unchanged; damage is worded with the member's name.
Result<void> decode_member(const Member& member, std::span<const unsigned char> data,
                           const InflateSink& sink);

} // namespace vmq::zip
