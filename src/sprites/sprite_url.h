#pragma once
// sprite://<host>/<slug>/<path>: the part after the host is one percent-encoded
// component, decoded before it is split, so "%2F" separates slug and path too.

#include <optional>
#include <string>
#include <string_view>

namespace vmq {

struct SpriteAddress {
    std::string slug;
    std::string path; // may hold further slashes; "?" and what follows stay in it
};

// None without "://", or when the decoded text has no "/", an empty slug or an
// empty path. A "%" not followed by two hex digits stays as it is; ill-formed
// UTF-8 after decoding becomes U+FFFD.
std::optional<SpriteAddress> split_sprite_url(std::string_view url);

} // namespace vmq
