// The Deflate64 inflater on arbitrary bytes as one raw stream. Output is counted
// and dropped; the count must match what the inflater answers. A stream is cut
// off past 512 KiB of output: a few bytes can ask for megabytes, and runs spent
// on that find nothing new (the hand-over of full output blocks is covered by
// deflate64_test).

#include "engine/deflate64.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t seen = 0;
    vmq::Result<uint64_t> r = vmq::inflate64(std::span<const unsigned char>(data, size),
                                             [&](std::span<const unsigned char> block) -> vmq::Result<void> {
                                                 seen += block.size();
                                                 if (seen > (uint64_t{512} << 10))
                                                     return vmq::fail("too much output");
                                                 return vmq::ok();
                                             });
    if (r.ok() && *r != seen)
        __builtin_trap();
    return 0;
}
