/*
 * Answers page requests from a compressed table held in memory. A request path is decoded,
 * stripped of surplus slashes and turned into a key, and a short list of candidate keys is then
 * tried in turn. Each try is a binary search followed by a full decompression, and a file that
 * does not decode counts as absent. The content type follows the key that was found, not the path
 * that was asked for.
 */
#include "config/asset_table.h"

#include "common/hex.h"

#include <algorithm>
#include <brotli/decode.h>

namespace vmq {

namespace {

bool decode_brotli(std::span<const std::uint8_t> stored, std::vector<std::uint8_t>& out) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr)
        return false;
    out.clear();
    out.reserve(stored.size());
    // The whole input is offered at once, so a request for more input means the stream is cut
    // short. That ends the loop and counts as failure, as does an empty input.
    std::size_t available_in = stored.size();
    const std::uint8_t* next_in = stored.data();
    std::uint8_t buffer[16384];
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = sizeof buffer;
        std::uint8_t* next_out = buffer;
        result =
            BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        // The decoder moves `next_out` past what it wrote, so exactly the new bytes are appended
        // before the buffer is used again.
        out.insert(out.end(), buffer, next_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Trailing bytes after the stream's end count as a broken stream too.
    return result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
}

// Malformed escapes stay as written.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so "%4" at the end stays as it is. Decoding is
        // done once only: "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_digit_value(text[i + 1]);
            const int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The path's parts behind one "/" each: repeated slashes name no part.
std::string join_parts(std::string_view path) {
    std::string out;
    std::size_t from = 0;
    while (from <= path.size()) {
        // Without a further slash the end of the path closes the last part, and `from` then passes
        // the size and ends the loop. "//a//b/" gives "a/b".
        const std::size_t slash = std::min(path.find('/', from), path.size());
        if (slash > from) {
            if (!out.empty())
                out.push_back('/');
            out.append(path.substr(from, slash - from));
        }
        from = slash + 1;
    }
    return out;
}

std::string content_type_of(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> kinds[] = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}, {".png", "image/png"}};
    for (const auto& [suffix, type] : kinds) {
        if (key.ends_with(suffix))
            return std::string(type);
    }
    return "application/octet-stream";
}

} // namespace

std::optional<std::vector<std::uint8_t>> get_asset(const AssetTable& table, std::string_view key) {
    // The search relies on the files being sorted by key. It finds the first key not less than the
    // wanted one, which may be a different key, hence the comparison below.
    const auto it = std::lower_bound(table.files.begin(), table.files.end(), key,
                                     [](const AssetFile& file, std::string_view k) { return file.key < k; });
    if (it == table.files.end() || it->key != key)
        return std::nullopt;
    std::vector<std::uint8_t> plain;
    if (!decode_brotli(it->stored, plain))
        return std::nullopt;
    return plain;
}

Result<EmbeddedPage> serve_embedded_page(const AssetTable& table, std::string_view path) {
    std::string_view trimmed = path;
    if (trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    // Decoding comes before splitting, so an encoded slash ("%2F") separates parts like a plain
    // one.
    std::string parts = join_parts(percent_decode(trimmed));
    if (parts.empty())
        parts = "index.html";
    const std::string key = "/" + parts;

    // "/about/" tries "/about", "/about.html", "/about/index.html" and "/index.html". Unknown
    // paths thus get the start page, and the failure below is reached only when that page itself
    // cannot be read.
    for (const std::string& candidate :
         {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        auto body = get_asset(table, candidate);
        if (body)
            return EmbeddedPage{std::move(*body), content_type_of(candidate)};
    }
    return fail("asset not found: " + std::string(path));
}

} // namespace vmq
