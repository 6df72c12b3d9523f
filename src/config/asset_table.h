#pragma once
// The pages shipped inside the executable: every built file brotli-compressed under
// its URL path, with the digests of the scripts. The table itself is generated
// from the pages' build at build time (embedded_asset_table).

#include "common/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

struct AssetFile {
    std::string_view key;                 // "/" + path inside the build folder
    std::span<const std::uint8_t> stored; // one brotli stream
};

struct AssetTable {
    std::vector<AssetFile> files; // sorted by key bytes
    // 'sha256-<base64>' of every script, in key order.
    std::vector<std::string> script_digests;
    // Digests of inline scripts by page key; the start page has none.
    std::map<std::string, std::vector<std::string>> page_digests;
    // The content-security policy the pages are built to run under, sent with every
    // answer of their origin.
    std::string content_policy;
};

// The table of the pages built with this program.
AssetTable embedded_asset_table();

// The plain bytes of the file under exactly `key`; nothing when the key is absent
// or its stream does not decode. Decodes anew on every call.
std::optional<std::vector<std::uint8_t>> get_asset(const AssetTable& table, std::string_view key);

struct EmbeddedPage {
    std::vector<std::uint8_t> body;
    std::string content_type;
};

// The answer to a request of the pages' own origin for `path` (the URL path, still
// percent-encoded): exact key, then ".html", then "/index.html", then the start page.
Result<EmbeddedPage> serve_embedded_page(const AssetTable& table, std::string_view path);

} // namespace vmq
