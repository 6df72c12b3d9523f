#pragma once
// A custom URI scheme of the window, answered asynchronously. Kept free of GTK so
// that scheme bodies build and test headless.

#include "common/result.h"
#include "common/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vmq {

struct SchemeRequest {
    std::string method;
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// A body left in its file until it is sent: `prefix`, then `length` bytes of the
// open file from `offset`. Whoever sends it reads it a bounded piece at a time
// (read_file_body), so a large file never sits in memory whole.
struct SchemeFileBody {
    std::vector<std::uint8_t> prefix;
    std::shared_ptr<const UniqueFd> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    std::uint64_t size() const { return prefix.size() + length; }
};

struct SchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
    // When set, the body instead of `body` (which then stays empty).
    std::optional<SchemeFileBody> file = std::nullopt;

    // The body's length in bytes, whichever form it has.
    std::uint64_t body_size() const { return file ? file->size() : body.size(); }
};

// Copies up to out.size() bytes of the body from position `at` into `out`; the
// count, 0 only at the body's end. Fails with a sentence when the file cannot be
// read there, or ends before the length it had when it was opened (it shrank).
Result<std::size_t> read_file_body(const SchemeFileBody& body, std::uint64_t at, std::span<std::uint8_t> out);

// Answers the request; call exactly once, from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;

// Called on the UI thread for every request of the scheme.
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

} // namespace vmq
