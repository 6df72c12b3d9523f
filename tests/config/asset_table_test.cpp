/*
 * Compresses small made-up pages with Brotli, puts them in an AssetTable and checks two layers
 * over it. get_asset finds a file by its exact key and decodes it; serve_embedded_page maps a
 * request path to a file, with fallbacks, and adds a content type. The shared table holds one
 * entry that can't be decoded, so both layers are also tried on a broken stream.
 */
#include "config/asset_table.h"

#include <algorithm>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vmq {
namespace {

std::vector<std::uint8_t> compress(const std::string& plain) {
    // Room for the worst case, so the encoder can't run out of space on text that barely shrinks.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
    // Goes in as the capacity and comes back as the number of bytes written, which the resize
    // below cuts the buffer to.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

// A small table of its own: the real one changes with every build of the pages.
struct Fixture {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> stored;
    AssetTable table;

    explicit Fixture(std::vector<std::pair<std::string, std::string>> files) {
        // Pairs sort by key first, giving the key order that the generated table has as well.
        std::sort(files.begin(), files.end());
        // Keys starting with "/broken" get three raw bytes in place of a compressed stream; their
        // plain text is dropped.
        for (auto& [key, plain] : files)
            stored.emplace_back(key, key.starts_with("/broken") ? std::vector<std::uint8_t>{1, 2, 3}
                                                                : compress(plain));
        // A second pass, once stored has stopped growing: growth moves its elements, which an
        // entry that merely views them would not survive.
        for (const auto& [key, bytes] : stored)
            table.files.push_back(AssetFile{key, bytes});
    }
};

// Built on first use and then shared by the tests, hence const.
const Fixture& pages() {
    static const Fixture fixture({{"/index.html", "<start>"},
                                  {"/docs/index.html", "<docs>"},
                                  {"/about.html", "<about>"},
                                  {"/assets/index-AbC123.js", "main module"},
                                  {"/assets/index-AbC123.css", "sheet"},
                                  {"/assets/mascot-Xy.png", std::string("\x89PNG\r\n", 6)},
                                  {"/assets/a b.js", "spaced"},
                                  {"/broken.js", "never decodes"}});
    return fixture;
}

std::string text(const std::vector<std::uint8_t>& body) {
    return std::string(body.begin(), body.end());
}

struct ServeCase {
    const char* path;
    // A C string will do even for the PNG row, as its six bytes hold no zero.
    const char* body;
    const char* type;
};

// Request paths and what the pages' origin answers: exact keys (from the path's
// parts, so repeated slashes name none), the ".html" and "/index.html" fallbacks,
// and the start page for everything else.
const ServeCase serve_cases[] = {
    {"/", "<start>", "text/html"},
    {"", "<start>", "text/html"},
    {"/index.html", "<start>", "text/html"},
    {"/index", "<start>", "text/html"},
    {"/about", "<about>", "text/html"},
    {"/docs", "<docs>", "text/html"},
    {"/docs/", "<docs>", "text/html"},
    {"/assets/index-AbC123.js", "main module", "text/javascript"},
    {"/assets/index-AbC123.css", "sheet", "text/css"},
    {"/assets/mascot-Xy.png", "\x89PNG\r\n", "image/png"},
    {"/assets/a%20b.js", "spaced", "text/javascript"},
    {"/assets//index-AbC123.js", "main module", "text/javascript"},
    {"//about", "<about>", "text/html"},
    {"/assets/index-Other1.js", "<start>", "text/html"},
    {"/ASSETS/INDEX-ABC123.JS", "<start>", "text/html"},
    {"/INDEX.HTML", "<start>", "text/html"},
    {"/broken.js", "<start>", "text/html"},
    {"/assets/%zz.js", "<start>", "text/html"},
};

TEST(ServeEmbeddedPage, AnswersEachRequestPath) {
    // The type follows the file served, not the path asked for: "/broken.js" has an entry, but it
    // doesn't decode, so the start page goes out as text/html.
    for (const ServeCase& c : serve_cases) {
        auto page = serve_embedded_page(pages().table, c.path);
        ASSERT_TRUE(page.ok()) << c.path << ": " << page.error();
        EXPECT_EQ(text(page->body), c.body) << c.path;
        EXPECT_EQ(page->content_type, c.type) << c.path;
    }
}

TEST(ServeEmbeddedPage, FailsWithThePathWhenEvenTheStartPageIsMissing) {
    const Fixture no_start(std::vector<std::pair<std::string, std::string>>{{"/assets/x.js", "x"}});
    auto page = serve_embedded_page(no_start.table, "/nothing%20here");
    ASSERT_FALSE(page.ok());
    // The message quotes the path as requested, with %20 still encoded.
    EXPECT_EQ(page.error(), "asset not found: /nothing%20here");
}

TEST(GetAsset, MatchesExactKeysAndTreatsBrokenStreamsAsMissing) {
    EXPECT_EQ(text(*get_asset(pages().table, "/about.html")), "<about>");
    // No fallback at this level: a missing leading slash or a different case is a miss.
    EXPECT_FALSE(get_asset(pages().table, "about.html"));
    EXPECT_FALSE(get_asset(pages().table, "/About.html"));
    EXPECT_FALSE(get_asset(pages().table, "/broken.js"));
}

TEST(GetAsset, RefusesAStreamWithTrailingBytes) {
    std::vector<std::uint8_t> stored = compress("body");
    // The stream is already complete, so this byte lies past its end; decoding must use up the
    // whole input to count.
    stored.push_back(0);
    AssetTable table;
    table.files.push_back(AssetFile{"/x.js", stored});
    EXPECT_FALSE(get_asset(table, "/x.js"));
}

TEST(GetAsset, DecodesFilesLargerThanOneBuffer) {
    std::string plain;
    // Multiples of 7919 keep the text varied; the loop stops near i = 31,400, where the product is
    // about 249 million and still fits an int.
    for (int i = 0; plain.size() < 300000; ++i)
        plain += std::to_string(i * 7919) + ",";
    const std::vector<std::uint8_t> stored = compress(plain);
    AssetTable table;
    table.files.push_back(AssetFile{"/big.js", stored});
    EXPECT_EQ(text(*get_asset(table, "/big.js")), plain);
}

} // namespace
} // namespace vmq
