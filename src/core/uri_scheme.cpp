/*
 * Serves one piece of a body that is part memory, part file. A call may return less than asked, so
 * the caller moves `at` on by each count.
 */
#include "core/uri_scheme.h"

#include "common/os_error.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace vmq {

Result<std::size_t> read_file_body(const SchemeFileBody& body, std::uint64_t at,
                                   std::span<std::uint8_t> out) {
    if (at >= body.size() || out.empty())
        return std::size_t{0};
    const std::uint64_t prefix = body.prefix.size();
    // A piece never spans both parts: with a 10-byte prefix, `at` 8 and room for 100, this returns
    // 2.
    if (at < prefix) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), prefix - at));
        std::copy_n(body.prefix.begin() + static_cast<std::ptrdiff_t>(at), n, out.begin());
        return n;
    }
    if (!body.file || !*body.file)
        return fail("the file to send is not open");
    const std::uint64_t within = at - prefix;
    // The subtraction cannot wrap, since `at` below size() keeps `within` below `length`.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), body.length - within));
    for (;;) {
        const ssize_t n =
            ::pread(body.file->get(), out.data(), want, static_cast<off_t>(body.offset + within));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail("the file could not be read: " + os_error_text(errno));
        // `want` is at least 1 here, so a count of 0 can only mean the end of the file.
        if (n == 0)
            return fail("the file ended after " + std::to_string(prefix + within) + " of its " +
                        std::to_string(body.size()) + " bytes; it changed while it was sent");
        return static_cast<std::size_t>(n);
    }
}

} // namespace vmq
