#include "rpa/zlib_inflate.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <unistd.h>
#include <zlib.h>

namespace vmq {
namespace {

// Fills the buffer with the next compressed bytes; 0 at the end, -1 on an error.
using Source = std::function<ssize_t(std::uint8_t* buffer, std::size_t size)>;

// Ends the stream however the inflating ends: a throwing allocation of the
// output too.
struct StreamEnd {
    z_stream* z;
    ~StreamEnd() { inflateEnd(z); }
};

std::optional<std::string> inflate_from(const Source& source, std::size_t max_size) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    const StreamEnd end{&z};
    std::string out;
    std::uint8_t input[1 << 16];
    int rc = Z_OK;
    bool wants_input = true;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0 && wants_input) {
            const ssize_t n = source(input, sizeof input);
            if (n <= 0)
                break;
            z.next_in = input;
            z.avail_in = static_cast<uInt>(n);
        }
        // One byte beyond the cap shows that the stream goes past it.
        const std::size_t room = std::min<std::size_t>(max_size + 1 - out.size(), 1 << 18);
        const std::size_t before = out.size();
        out.resize(before + room);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(before + room - z.avail_out);
        if (out.size() > max_size || (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR))
            break;
        // Room left over means inflate stopped for want of input, not of room.
        wants_input = z.avail_out != 0;
    }
    if (rc != Z_STREAM_END || out.size() > max_size)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<std::string> zlib_inflate(std::span<const std::uint8_t> data, std::size_t max_size) {
    return inflate_from(
        [&](std::uint8_t* buffer, std::size_t size) -> ssize_t {
            const std::size_t n = std::min(size, data.size());
            std::copy_n(data.begin(), n, buffer);
            data = data.subspan(n);
            return static_cast<ssize_t>(n);
        },
        max_size);
}

std::optional<std::string> zlib_inflate_file(int fd, std::uint64_t offset, std::size_t max_size) {
    return inflate_from(
        [&](std::uint8_t* buffer, std::size_t size) -> ssize_t {
            for (;;) {
                const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n > 0)
                    offset += static_cast<std::uint64_t>(n);
                return n;
            }
        },
        max_size);
}

} // namespace vmq
