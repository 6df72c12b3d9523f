/*
 * Answers a game's published sprite manifest from the site, backed by a copy on disk, and its
 * local manifest from the disk alone. For the published one, sprite_published_get reads the stored
 * copy, asks the site, and then deletes the copy, replaces it or answers with it, depending on how
 * the request went. Each file name is built from a slug that names_manifest_file has accepted. The
 * one state in memory that calls share is the counter that keeps temporary names apart.
 */
#include "sprites/sprite_manifests.h"

#include "api/site_api.h"
#include "auth/session_token.h"
#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/utf8.h"
#include "core/app.h"
#include "rpa/file_bytes.h"
#include "rpa/unicode_text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vmq {
namespace {

// Only such a slug names a manifest file: one that is not empty and holds the
// letters a-z, the digits 0-9 and "-" alone.
bool names_manifest_file(std::string_view slug) {
    // all_of holds for an empty range, so the empty slug needs its own test. With "/" and "."
    // refused, a slug such as "../x" cannot lead the path out of the data folder.
    return !slug.empty() && std::all_of(slug.begin(), slug.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// No two of these marks begin with the same byte, so the order in which they are tested does not
// matter.
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
constexpr std::string_view utf16le_bom = "\xFF\xFE";
constexpr std::string_view utf16be_bom = "\xFE\xFF";

// Changes A-Z only, whatever the locale; the bytes of a multi-byte character pass through
// untouched.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// The result is a view into the same text, so it lives no longer than that text; a text of blanks
// alone gives an empty view.
std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The "charset" parameter of a content type, unquoted.
std::optional<std::string> charset_of(std::string_view content_type) {
    std::size_t semicolon = content_type.find(';');
    // Each pass drops everything up to the next ";" (the media type goes first) and looks up the
    // one after it before any "continue", so the loop moves on and ends. For text/plain; a=b;
    // Charset="utf-16le" the first pass rejects a=b and the second returns utf-16le.
    while (semicolon != std::string_view::npos) {
        content_type.remove_prefix(semicolon + 1);
        semicolon = content_type.find(';');
        // On the last parameter semicolon is npos, and substr then takes all that is left.
        const std::string_view param = trim(content_type.substr(0, semicolon));
        const std::size_t equals = param.find('=');
        if (equals == std::string_view::npos || ascii_lower(trim(param.substr(0, equals))) != "charset")
            continue;
        std::string_view value = trim(param.substr(equals + 1));
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

// Borrows the bytes without copying, so the vector must outlive the view; callers that return the
// text copy it into a string first.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Each write gets a name of its own beside the copy: "<copy>.tmp-<pid>-<n>".
std::atomic<unsigned> temp_counter{0};

} // namespace

std::string decode_reply_text(std::optional<std::string_view> content_type, std::string_view body) {
    std::string charset = "utf-8";
    if (body.starts_with(utf8_bom)) {
        body.remove_prefix(utf8_bom.size());
    } else if (body.starts_with(utf16le_bom)) {
        body.remove_prefix(utf16le_bom.size());
        charset = "UTF-16LE";
    } else if (body.starts_with(utf16be_bom)) {
        body.remove_prefix(utf16be_bom.size());
        charset = "UTF-16BE";
    } else if (content_type) {
        charset = charset_of(*content_type).value_or(charset);
    }
    // When decode_charset gives no text for the charset, the body is read as UTF-8 instead. Any
    // mark is already cut off by then, so it cannot show up in either result.
    if (auto text = decode_charset(charset, body))
        return *std::move(text);
    return sanitize_utf8(body);
}

std::optional<fs::path> published_manifest_path(const fs::path& data_dir, std::string_view slug) {
    if (!names_manifest_file(slug))
        return std::nullopt;
    return data_dir / ("sprites-published-" + std::string(slug) + ".json");
}

std::optional<std::string> read_published_manifest(const fs::path& data_dir, std::string_view slug) {
    const auto path = published_manifest_path(data_dir, slug);
    if (!path)
        return std::nullopt;
    const auto bytes = read_file_bytes(*path);
    if (!bytes || !is_valid_utf8(as_text(*bytes)))
        return std::nullopt;
    return std::string(as_text(*bytes));
}

Result<void> delete_published_manifest(const fs::path& data_dir, std::string_view slug) {
    const auto path = published_manifest_path(data_dir, slug);
    if (!path)
        return ok();
    // The folder is flushed only after a real removal; when the file was already missing, nothing
    // in the folder has changed.
    if (::unlink(path->c_str()) == 0)
        return flush_folder(data_dir);
    if (errno == ENOENT)
        return ok();
    return fail(os_error_text(errno));
}

Result<void> write_published_manifest(const fs::path& data_dir, std::string_view slug,
                                      std::string_view text) {
    // The slug is checked before the folders are made, so a refused write leaves nothing on disk.
    const auto path = published_manifest_path(data_dir, slug);
    if (!path)
        return fail("invalid game slug: " + std::string(slug));
    if (Result<void> made = make_folders(data_dir); !made.ok())
        return made;

    // A name of its own per write, past any left by an earlier process of the same id.
    fs::path temp;
    struct stat info {};
    // lstat does not follow links, so even a link that leads nowhere counts as a taken name. In
    // process 812 the first write for "abc" tries "sprites-published-abc.json.tmp-812-0" and, if
    // that exists, goes on with the next number.
    do {
        temp = *path;
        temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++);
    } while (::lstat(temp.c_str(), &info) == 0);
    Result<void> written = publish_file(temp, *path, text, TempFile::create_new, 0666);
    // It would pile up if left behind.
    if (!written.ok())
        ::unlink(temp.c_str());
    return written;
}

Result<std::optional<std::string>> sprite_published_get(App& app, AppState& state, std::string slug,
                                                        std::string platform) {
    const auto data_dir = resolve_app_data_dir(app);
    if (!data_dir.ok())
        return data_dir.err();
    // Read first: every fall-back answers the copy as it was before this call.
    std::optional<std::string> copy = read_published_manifest(data_dir.value(), slug);
    const auto token = session_token(state);
    if (!token.ok())
        return copy;
    const auto fetched = fetch_published_sprites(app.api_base(), token.value(), slug, platform);
    if (!fetched.ok())
        return copy;
    // A successful fetch with no reply inside means nothing is published, which differs from a
    // failed fetch. The copy is deleted so that a later call without the site does not bring the
    // old manifest back.
    if (!fetched.value()) {
        (void)delete_published_manifest(data_dir.value(), slug);
        return std::optional<std::string>();
    }
    const http::Response& reply = *fetched.value();
    // The decoded text is stored, not the raw body: read_published_manifest accepts UTF-8 only and
    // would reject a UTF-16 copy. A failed save does not change the answer.
    std::string text = decode_reply_text(reply.head.header("content-type"), reply.body);
    (void)write_published_manifest(data_dir.value(), slug, text);
    return std::optional<std::string>(std::move(text));
}

Result<std::optional<std::string>> sprite_manifest_get(App& app, std::string slug) {
    const auto data_dir = resolve_app_data_dir(app);
    if (!data_dir.ok())
        return data_dir.err();
    // Tested after the data folder, so an unknown folder is an error even for a slug that names no
    // file.
    if (!names_manifest_file(slug))
        return std::optional<std::string>();
    const auto bytes = read_file_bytes(data_dir.value() / ("sprites-" + slug + ".json"));
    if (!bytes || !is_valid_utf8(as_text(*bytes)))
        return std::optional<std::string>();
    return std::optional<std::string>(std::string(as_text(*bytes)));
}

} // namespace vmq
