/*
 * Feeds literal JSON texts to the readers of the pairing replies and the release manifest and
 * compares what comes back with one string per text. In each test a table row goes through a
 * reader, outcome() turns the result into either the record's JSON or "error: " plus the message,
 * and EXPECT_EQ compares that with the row. The tests share no state, and a failed row does not
 * stop the rows after it. The columns are part of the contract: a reader that notices the same
 * fault earlier or later in the text fails here.
 */
#include "json/codec.h"
#include "records/latest_manifest.h"
#include "records/pairing.h"
#include "support/outcome.h"

#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

using testing::outcome;
using testing::read_whole;

struct Row {
    std::string input;
    // Holds either the record written back as JSON or the full error text, so one comparison
    // covers both accepted and refused input.
    std::string expected;
};

TEST(StartRespText, ReadsCodeOrRefuses) {
    // Both forms are accepted, an object with named fields or an array in field order, and unknown
    // keys such as "expires" are skipped with their whole value. A repeated field is refused as
    // soon as its key has been read: in the fourth row the second "code" ends at column 18, before
    // its value is looked at. A surplus array element is reported where it starts, so in ["a","b"]
    // the column is 6.
    const Row rows[] = {
        {R"({"code":"a","expires":[1]})", R"({"code":"a"})"},
        {R"(["a"])", R"({"code":"a"})"},
        {"{}", "error: missing field `code` at line 1 column 2"},
        {R"({"code":"a","code":"b"})", "error: duplicate field `code` at line 1 column 18"},
        {"[]", "error: invalid length 0, expected struct StartResp with 1 element at line 1 column 2"},
        {R"(["a","b"])", "error: trailing characters at line 1 column 6"},
        {R"({"code":"a"} x)", "error: trailing characters at line 1 column 14"},
        {"5", "error: invalid type: integer `5`, expected struct StartResp at line 1 column 1"},
        {R"({"code":null})", "error: invalid type: null, expected a string at line 1 column 12"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(start_resp_from_json(row.input)), row.expected) << row.input;
}

// "token" is absent when missing, null or left out of the array; the status is taken as it is.
TEST(PollRespText, ReadsStatusAndTokenOrRefuses) {
    // A null "token" still counts as seen, so a second "token" is a duplicate even though the
    // first one held nothing. Only the token may be left out; without "status" the object is
    // refused at its closing brace.
    const Row rows[] = {
        {R"({"status":"pending"})", R"({"status":"pending","token":null})"},
        {R"({"status":"paired","token":null})", R"({"status":"paired","token":null})"},
        {R"({"token":"t","status":"Paired"})", R"({"status":"Paired","token":"t"})"},
        {R"(["paired"])", R"({"status":"paired","token":null})"},
        {R"(["paired",null])", R"({"status":"paired","token":null})"},
        {R"(["paired","t"])", R"({"status":"paired","token":"t"})"},
        {"[]", "error: invalid length 0, expected struct PollResp with 2 elements at line 1 column 2"},
        {R"({"status":"s","token":null,"token":"t"})", "error: duplicate field `token` at line 1 column 34"},
        {R"({"token":"t"})", "error: missing field `status` at line 1 column 13"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(poll_resp_from_json(row.input)), row.expected) << row.input;
}

TEST(SignRespText, ReadsAddressesOrRefuses) {
    // Keys inside "urls" are data, not fields: a repeated "a" keeps the later value, while a
    // repeated field of the record itself is an error. Floating-point notation is refused for an
    // i64 even when the number is whole, so 1e3 is reported as `1000.0`. A wrong scalar is
    // reported at its last character, but a wrong bracket at the character before it: the [ after
    // "urls" stands at column 23 and the error says 22.
    const Row rows[] = {
        {R"({"expiresAt":1,"urls":{}})", R"({"expiresAt":1,"urls":{}})"},
        {R"([-1,{"a":"u"}])", R"({"expiresAt":-1,"urls":{"a":"u"}})"},
        {R"({"expiresAt":1,"urls":{"a":"old","a":"new"}})", R"({"expiresAt":1,"urls":{"a":"new"}})"},
        {R"({"expiresAt":1.5,"urls":{}})",
         "error: invalid type: floating point `1.5`, expected i64 at line 1 column 16"},
        {R"({"expiresAt":1e3,"urls":{}})",
         "error: invalid type: floating point `1000.0`, expected i64 at line 1 column 16"},
        {R"({"expiresAt":null,"urls":{}})", "error: invalid type: null, expected i64 at line 1 column 17"},
        {R"({"expiresAt":1,"urls":[]})", "error: invalid type: sequence, expected a map at line 1 column 22"},
        {R"({"expiresAt":1,"urls":{"a":null}})",
         "error: invalid type: null, expected a string at line 1 column 31"},
        {R"({})", "error: missing field `expiresAt` at line 1 column 2"},
        {R"([1])", "error: invalid length 1, expected struct SignResp with 2 elements at line 1 column 3"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(sign_resp_from_json(row.input)), row.expected) << row.input;
}

TEST(LatestManifestText, ReadsReleaseOrRefuses) {
    // Only "version" is required, so an array may stop after it and the other three fields take
    // their defaults. A default replaces a missing field, not a null one, which is why
    // "notes":null is refused. Platform entries are read by the same rules, in either form, and
    // errors inside them carry the position in the whole text: the missing `url` is noticed at
    // column 38, the inner closing brace.
    const Row rows[] = {
        {R"({"version":"1.2"})", R"({"version":"1.2","notes":"","portable":{},"platforms":{}})"},
        {R"(["1.2"])", R"({"version":"1.2","notes":"","portable":{},"platforms":{}})"},
        {R"(["1.2","notes"])", R"({"version":"1.2","notes":"notes","portable":{},"platforms":{}})"},
        {R"({"version":"1.2","portable":{"linux-x86_64":"u"},"platforms":{"linux":["p"]}})",
         R"({"version":"1.2","notes":"","portable":{"linux-x86_64":"u"},"platforms":{"linux":{"url":"p"}}})"},
        {R"({"version":"1.2","platforms":{"linux":{"url":"p","signature":"s"}}})",
         R"({"version":"1.2","notes":"","portable":{},"platforms":{"linux":{"url":"p"}}})"},
        {"[]", "error: invalid length 0, expected struct LatestManifest with 4 elements at line 1 column 2"},
        {R"({"version":"1","notes":null})",
         "error: invalid type: null, expected a string at line 1 column 27"},
        {R"({"version":"1","platforms":{"linux":{}}})", "error: missing field `url` at line 1 column 38"},
        {R"({"version":"1","portable":null})",
         "error: invalid type: null, expected a map at line 1 column 30"},
        {R"({"notes":"n"})", "error: missing field `version` at line 1 column 13"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(latest_manifest_from_json(row.input)), row.expected) << row.input;
}

TEST(PlatformEntryText, ReadsUrlOrRefuses) {
    const Row rows[] = {
        {R"({"url":"u","size":5})", R"({"url":"u"})"},
        {R"(["u"])", R"({"url":"u"})"},
        {"[]", "error: invalid length 0, expected struct PlatformEntry with 1 element at line 1 column 2"},
        {R"("u")", R"(error: invalid type: string "u", expected struct PlatformEntry at line 1 column 3)"},
    };
    // The entry reader is handed to read_whole together with the text, whereas the readers of the
    // tests above take the text directly.
    for (const Row& row : rows)
        EXPECT_EQ(outcome(read_whole(platform_entry_from_json, row.input)), row.expected) << row.input;
}

} // namespace
} // namespace vmq
