#pragma once
// The one rule that bounds a reply body by what announced it, while it arrives: a
// site reply by its kind's limit (reply_bounds.h), a download by its entry's size,
// a patch by its `patchSize`, a bundle by the records asked for, the self-update
// package by its cap. Every transfer holds its body to its bound through this.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vmq {

class BodyBound {
  public:
    // No bound.
    BodyBound() = default;
    // At most `limit` bytes, of which `already` were received before this body (a
    // resumed download's part file).
    explicit BodyBound(std::uint64_t limit, std::uint64_t already = 0) : limit_(limit), received_(already) {}

    // Whether a body announced (by its Content-Length) to hold `announced` bytes
    // fits; an unannounced length fits until its bytes say otherwise.
    bool admits(std::optional<std::uint64_t> announced) const {
        return !limit_ || !announced || (received_ <= *limit_ && *announced <= *limit_ - received_);
    }

    // The part of `chunk` within the bound; once a byte is cut off, `passed` holds.
    std::string_view take(std::string_view chunk) {
        if (limit_ && chunk.size() > *limit_ - std::min(received_, *limit_)) {
            passed_ = true;
            chunk = chunk.substr(0, static_cast<std::size_t>(*limit_ - std::min(received_, *limit_)));
        }
        received_ += chunk.size();
        return chunk;
    }

    bool passed() const { return passed_; }
    std::optional<std::uint64_t> limit() const { return limit_; }

  private:
    std::optional<std::uint64_t> limit_;
    std::uint64_t received_ = 0;
    bool passed_ = false;
};

} // namespace vmq
