/*
 * Pins the stored forms of install records, game markers and installed file lists, from text to
 * struct and back. Tables of Row feed accepted and refused inputs to the readers and compare the
 * single string that outcome makes of the result. Further checks start from structs, write them
 * and read the text back, which ties writer and reader together. The list and marker functions
 * take a whole text and refuse anything after it, while a single install record goes through
 * read_whole.
 */
#include "json/codec.h"
#include "records/install_record.h"
#include "support/outcome.h"

#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

using testing::outcome;
using testing::read_whole;

// A row whose expected text starts with "error: " must be refused. Otherwise it holds the record
// as written back, defaults filled in.
struct Row {
    std::string input;
    std::string expected;
};

// "launchExe" is left out when absent; "platform" is always written.
TEST(InstallRecordText, ReadsRecordOrRefuses) {
    // Null means absent for "launchExe", which is optional, but is refused for "platform", which
    // has a default and no empty state. An empty "launchExe" counts as present and is written back
    // as "". The array form may stop after the version, since the two members behind it can be
    // left out.
    const Row rows[] = {
        {R"({"slug":"s","installPath":"/p","version":"1"})",
         R"({"slug":"s","installPath":"/p","version":"1","platform":"pc"})"},
        {R"({"slug":"s","installPath":"/p","version":"1","launchExe":null})",
         R"({"slug":"s","installPath":"/p","version":"1","platform":"pc"})"},
        {R"({"launchExe":"","platform":"mac","version":"1","installPath":"/p","slug":"s","size":[]})",
         R"({"slug":"s","installPath":"/p","version":"1","platform":"mac","launchExe":""})"},
        {R"(["s","/p","1"])", R"({"slug":"s","installPath":"/p","version":"1","platform":"pc"})"},
        {R"(["s","/p","1","android",null])",
         R"({"slug":"s","installPath":"/p","version":"1","platform":"android"})"},
        {R"(["s","/p","1","pc","game.sh"])",
         R"({"slug":"s","installPath":"/p","version":"1","platform":"pc","launchExe":"game.sh"})"},
        {R"({"slug":"s","installPath":"/p","version":"1","platform":null})",
         "error: invalid type: null, expected a string at line 1 column 60"},
        {R"(["s","/p"])",
         "error: invalid length 2, expected struct InstallRecord with 5 elements at line 1 column 10"},
        {R"(["s","/p","1","pc",null,"x"])", "error: trailing characters at line 1 column 25"},
        {R"({"launchExe":null,"launchExe":"x"})", "error: duplicate field `launchExe` at line 1 column 29"},
        {R"({"slug":"s","version":"1"})", "error: missing field `installPath` at line 1 column 26"},
        {"1", "error: invalid type: integer `1`, expected struct InstallRecord at line 1 column 1"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(read_whole(install_record_from_json, row.input)), row.expected) << row.input;
}

TEST(InstallRecordsList, ReadsAndWritesTheFile) {
    // Object and array forms may be mixed in one list. One bad record refuses the whole list:
    // ["b"] is the second element, and its closing bracket at column 21 is where the missing
    // members are noticed. The row {} reports column 0 because the opening brace is refused before
    // it is consumed.
    const Row rows[] = {
        {"[]", "[]"},
        {" [ ] \n", "[]"},
        {R"([["a","/a","1"],{"slug":"b","installPath":"/b","version":"2","platform":"mac","launchExe":"x"}])",
         R"([{"slug":"a","installPath":"/a","version":"1","platform":"pc"},)"
         R"({"slug":"b","installPath":"/b","version":"2","platform":"mac","launchExe":"x"}])"},
        {R"([["a","/a","1"],["b"]])",
         "error: invalid length 1, expected struct InstallRecord with 5 elements at line 1 column 21"},
        {R"([]])", "error: trailing characters at line 1 column 3"},
        {R"({})", "error: invalid type: map, expected a sequence at line 1 column 0"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(install_records_from_json(row.input)), row.expected) << row.input;
    // Having no records still gives a valid document, which the first row above reads back.
    EXPECT_EQ(install_records_to_json({}), "[]");
    const std::vector<InstallRecord> records = {{"a", "/a", "1", "pc", std::nullopt},
                                                {"b", "/b", "2", "mac", "x"}};
    // One record without and one with a launch file, so that both states of the optional member
    // survive the round trip.
    EXPECT_EQ(install_records_from_json(install_records_to_json(records)).value(), records);
}

// The platform alone would default, but "files" after it is required.
TEST(GameMarkerText, ReadsMarkerOrRefuses) {
    // With two elements the platform takes its default and counts as the third, then "files" is
    // missing, so the length named is 3, the same as with three elements given. With one element
    // the version is missing before a default is reached, and the length is 1. In the object form
    // a marker may leave out "platform" and gets "pc".
    const Row rows[] = {
        {R"(["s","1","pc",[]])", R"({"slug":"s","version":"1","platform":"pc","files":[]})"},
        {R"({"files":[],"version":"1","slug":"s"})",
         R"({"slug":"s","version":"1","platform":"pc","files":[]})"},
        {R"(["s","1"])",
         "error: invalid length 3, expected struct GameMarker with 4 elements at line 1 column 9"},
        {R"(["s","1","pc"])",
         "error: invalid length 3, expected struct GameMarker with 4 elements at line 1 column 14"},
        {R"(["s"])",
         "error: invalid length 1, expected struct GameMarker with 4 elements at line 1 column 5"},
        {R"({"slug":"s","version":"1"})", "error: missing field `files` at line 1 column 26"},
        {R"({"slug":"s","version":"1","files":[]} {})", "error: trailing characters at line 1 column 39"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(game_marker_from_json(row.input)), row.expected) << row.input;
}

TEST(GameMarkerBytes, ExactContentAndRoundTrip) {
    // One file has no deltas and an empty hash is used in the other, so both the left-out key and
    // the empty string show up in the bytes below.
    const GameMarker marker{
        "s",
        "1.0",
        "pc",
        {{"a", 1, "h", std::nullopt}, {"b", 2, "", std::vector<DeltaEntry>{{"f", "p", 3}}}}};
    const std::string bytes = game_marker_to_bytes(marker);
    // The bytes are fixed in full, with no spaces and no line break at the end. A change of member
    // order or spacing fails here even if the reader would still accept the result.
    EXPECT_EQ(
        bytes,
        R"({"slug":"s","version":"1.0","platform":"pc","files":[{"path":"a","size":1,"sha256":"h"},)"
        R"({"path":"b","size":2,"sha256":"","deltas":[{"fromSha256":"f","patchUrl":"p","patchSize":3}]}]})");
    EXPECT_EQ(game_marker_from_json(bytes).value(), marker);
    // From its parts, as a marker is written without a copy of its list; quotes escaped alike.
    EXPECT_EQ(game_marker_to_bytes(marker.slug, marker.version, marker.platform, marker.files), bytes);
    // A quote, a backslash and a line break, one in each text member, need escaping in JSON. The
    // file list is left empty as it plays no part in that.
    const GameMarker quoted{"a\"b", "1\\0", "p\nc", {}};
    // Both overloads are compared with each other, so they have to change together. The exact
    // bytes are pinned only for the marker above.
    EXPECT_EQ(game_marker_to_bytes(quoted.slug, quoted.version, quoted.platform, quoted.files),
              game_marker_to_bytes(quoted));
}

TEST(InstalledFilesList, ReadsAndWritesTheFile) {
    EXPECT_EQ(installed_files_to_json({}), "[]");
    // The first entry has no deltas and the second an empty list. The two are different values, so
    // the second must be written with "deltas":[] for the comparison after reading to hold.
    const std::vector<FileEntry> files = {{"a", 1, "", std::nullopt},
                                          {"b/c", 2, "h", std::vector<DeltaEntry>{}}};
    const std::string text = installed_files_to_json(files);
    EXPECT_EQ(text,
              R"([{"path":"a","size":1,"sha256":""},{"path":"b/c","size":2,"sha256":"h","deltas":[]}])");
    EXPECT_EQ(installed_files_from_json(text).value(), files);
    // The message and column come from the entry inside the list: its closing brace is at column
    // 22, counted from the start of the list.
    EXPECT_EQ(outcome(installed_files_from_json(R"([{"path":"a","size":1}])")),
              "error: missing field `sha256` at line 1 column 22");
}

} // namespace
} // namespace vmq
