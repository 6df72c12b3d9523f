#pragma once
// Inflater for Deflate64 ("enhanced deflate", zip method 9), which no Debian
// library reads: deflate with a 64 KiB window, length code 285 carrying 16 extra
// bits and distance codes 30 and 31.

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace vmq {

// Receives inflated bytes in large blocks, in order; a failure stops the inflater
// and becomes its answer.
using InflateSink = std::function<Result<void>(std::span<const unsigned char>)>;

// Inflates one raw Deflate64 stream held whole in memory. Answers the number of
// bytes produced, or a description of the damage. Bytes after the final block are
// ignored.
Result<uint64_t> inflate64(std::span<const unsigned char> input, const InflateSink& sink);

} // namespace vmq
