#pragma once
// Strict decoding of standard base64 (RFC 4648 alphabet, "=" padding required).

#include "common/result.h"

#include <string>
#include <string_view>

namespace vmq {

Result<std::string> decode_base64(std::string_view text);

} // namespace vmq
