#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding): strict decoding, and the
// encoding that signature and key files are written in.

#include "common/result.h"

#include <string>
#include <string_view>

namespace vmq {

Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

} // namespace vmq
