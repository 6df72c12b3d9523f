#pragma once
// Sprite manifests: the one a studio published for a game (GET "/sprites", with
// the last copy received kept in the data folder for when the site cannot be
// asked) and the one authored locally ("sprites-<slug>.json"). The text is moved,
// never parsed.

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vmq {

// The "/sprites" reply body as text: decoded by the "charset" of its content type
// (UTF-8 when missing or unknown); a UTF-8 or UTF-16 byte-order mark overrides it
// and is dropped; malformed sequences become U+FFFD.
std::string decode_reply_text(std::optional<std::string_view> content_type, std::string_view body);

// data_dir/sprites-published-<slug>.json; none for a slug that is not made of the
// letters a-z, the digits 0-9 and "-" alone, which names no manifest file.
std::optional<std::filesystem::path> published_manifest_path(const std::filesystem::path& data_dir,
                                                             std::string_view slug);
// The copy as UTF-8 text; none when missing, unreadable or not UTF-8.
std::optional<std::string> read_published_manifest(const std::filesystem::path& data_dir,
                                                   std::string_view slug);
// A missing copy, or a slug that names no file, counts as done.
Result<void> delete_published_manifest(const std::filesystem::path& data_dir, std::string_view slug);
// Written to a temporary name of its own, then renamed over the copy, so that two
// writers never share a file and a reader sees one whole text or the other.
Result<void> write_published_manifest(const std::filesystem::path& data_dir, std::string_view slug,
                                      std::string_view text);

// The published manifest as text, or null when nothing is published. Without a
// session or when the site fails, the stored copy (or null) answers. Fails only
// when the data folder is unknown.
Result<std::optional<std::string>> sprite_published_get(App& app, AppState& state, std::string slug,
                                                        std::string platform);

// The local manifest's text, or null. Fails only when the data folder is unknown.
Result<std::optional<std::string>> sprite_manifest_get(App& app, std::string slug);

} // namespace vmq
