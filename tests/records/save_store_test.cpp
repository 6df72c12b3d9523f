/*
 * Covers two reading paths that report errors differently. Settings and journals are first parsed
 * into a json::Value and then converted, so their conversion errors carry no position; snapshot
 * manifests are read straight from text and report line and column. The tables compare outcome()
 * strings, and the remaining checks take records through the writers and back. Since a json::Value
 * holds its members in key order, the first error reported can differ from the one that comes
 * first in the text.
 */
#include "json/codec.h"
#include "records/save_store.h"
#include "support/outcome.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace vmq {
namespace {

using testing::outcome;
using testing::read_whole;

// Owns its strings because several rows are built at run time by manifest_text(); views of those
// temporaries would dangle once the table is initialised.
struct Row {
    std::string input;
    std::string expected;
};

// Settings and journals are files first read whole into a generic value.
template <class Fn> auto from_file(Fn read, std::string_view text) -> decltype(read(json::Value())) {
    Result<json::Value> v = json::read_json<json::Value>(text);
    if (!v.ok())
        return v.err();
    return read(*v);
}

TEST(ConfigValue, ReadsSettingsOrRefuses) {
    // In a value the size of an array is known beforehand, so a surplus element gives "invalid
    // length 3, expected fewer elements in array" and not the "trailing characters" of the text
    // readers. When several fields are missing, the first in declaration order is named: {}
    // reports `roots`, although "automatic" sorts before it.
    const Row rows[] = {
        {R"({"roots":[],"automatic":false})", R"({"roots":[],"automatic":false})"},
        {R"([[],false])", R"({"roots":[],"automatic":false})"},
        // A repeated key was settled when the file was read: the later value wins.
        {R"({"roots":["a"],"automatic":true,"roots":["b"]})", R"({"roots":["b"],"automatic":true})"},
        {R"({"automatic":true})", "error: missing field `roots`"},
        {R"({})", "error: missing field `roots`"},
        {R"({"roots":[]})", "error: missing field `automatic`"},
        // Members are visited in key order: "automatic" before "roots".
        {R"({"roots":2,"automatic":1})", "error: invalid type: integer `1`, expected a boolean"},
        {R"([[]])", "error: invalid length 1, expected struct Config with 2 elements"},
        {R"([[],true,3])", "error: invalid length 3, expected fewer elements in array"},
        {R"(["a",true])", R"(error: invalid type: string "a", expected a sequence)"},
        {R"({"roots":["a",1],"automatic":true})", "error: invalid type: integer `1`, expected a string"},
        {R"("settings")", R"(error: invalid type: string "settings", expected struct Config)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(from_file(config_from_value, row.input)), row.expected) << row.input;
}

TEST(ConfigValue, FormReadersAndWriter) {
    const json::Value v =
        json::read_json<json::Value>(R"({"roots":["/home/u/saves"],"automatic":true})").value();
    // The object and array readers take the container already unwrapped, so the caller must know
    // which form the value has.
    const Config c = config_from_value_object(v.as_object()).value();
    EXPECT_EQ(config_to_json(c), R"({"roots":["/home/u/saves"],"automatic":true})");
    EXPECT_EQ(json::to_value(c), v);
    const json::Value a = json::read_json<json::Value>(R"([["/home/u/saves"],true])").value();
    EXPECT_EQ(config_from_value_array(a.as_array()).value(), c);
}

TEST(JournalValue, ReadsJournalOrRefuses) {
    // In the sixth row both "id" and "committed" have the wrong type. "committed" sorts first, so
    // its error is the one returned, although "id" stands earlier in the text.
    const Row rows[] = {
        {R"({"id":"1-2","roots":["/r"],"committed":false,"extra":{}})",
         R"({"id":"1-2","roots":["/r"],"committed":false})"},
        {R"(["1-2",[],true])", R"({"id":"1-2","roots":[],"committed":true})"},
        {"null", "error: invalid type: null, expected struct Journal"},
        {R"("j")", R"(error: invalid type: string "j", expected struct Journal)"},
        {"5", "error: invalid type: integer `5`, expected struct Journal"},
        {R"({"roots":[],"id":2,"committed":"no"})",
         R"(error: invalid type: string "no", expected a boolean)"},
        {R"({"id":"1","roots":[]})", "error: missing field `committed`"},
        {R"(["1",[]])", "error: invalid length 2, expected struct Journal with 3 elements"},
        {R"(["1",[],true,null])", "error: invalid length 4, expected fewer elements in array"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(from_file(journal_from_value, row.input)), row.expected) << row.input;

    const Journal j{"1-2", {"/a", "/b"}, true};
    EXPECT_EQ(journal_to_json(j), R"({"id":"1-2","roots":["/a","/b"],"committed":true})");
    const json::Value v = json::to_value(j);
    EXPECT_EQ(journal_from_value_object(v.as_object()).value(), j);
    // An array built by hand must give the same record as the object form. The comparison is made
    // on generic values, where the order of the members plays no part.
    EXPECT_EQ(json::to_value(
                  journal_from_value_array(json::Value::Array{"1-2", json::Value::Array{"/a", "/b"}, true})
                      .value()),
              v);
}

// Its keys stand in declaration order without spaces, exactly as the writer puts them, so the same
// text serves as input and as expected output.
constexpr std::string_view kBackup = R"({"id":"b1","createdAt":5,"version":"1.0","bytes":3,"kind":"manual"})";

// Both arguments are raw JSON and are inserted unquoted, which lets a row pass -1 or 1.0 as the
// schema. The columns expected below depend on this layout: the schema starts at column 11, and
// with a one-character schema the files start at column 113. Changing kBackup or a key here shifts
// them.
std::string manifest_text(std::string_view schema, std::string_view files) {
    return R"({"schema":)" + std::string(schema) + R"(,"backup":)" + std::string(kBackup) +
           R"(,"roots":["/r"],"files":)" + std::string(files) + "}";
}

TEST(SnapshotManifestText, ReadsManifestOrRefuses) {
    const Row rows[] = {
        {manifest_text("2", R"([[0,"a","H",3]])"),
         manifest_text("2", R"([{"root":0,"path":"a","sha256":"H","size":3}])")},
        {R"([1,["b1",5,"1.0",3,"manual"],[],[]])",
         R"({"schema":1,"backup":)" + std::string(kBackup) + R"(,"roots":[],"files":[]})"},
        {R"([1,{},[]])", "error: missing field `id` at line 1 column 5"},
        {R"([1,["b1",5,"1.0",3],[],[]])",
         "error: invalid length 4, expected struct Backup with 5 elements at line 1 column 19"},
        {R"([1,["b1",5,"1.0",3,"k"],[]])",
         "error: invalid length 3, expected struct Manifest with 4 elements at line 1 column 27"},
        {manifest_text("1", R"([[0,"a","h",3,4]])"), "error: trailing characters at line 1 column 127"},
        {"{}", "error: missing field `schema` at line 1 column 2"},
        {manifest_text("1", R"([{"root":0,"path":"p"}])"),
         "error: missing field `sha256` at line 1 column 134"},
        {manifest_text("4294967296", "[]"),
         "error: invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
        {manifest_text("-1", "[]"), "error: invalid value: integer `-1`, expected u32 at line 1 column 12"},
        {manifest_text("1.0", "[]"),
         "error: invalid type: floating point `1.0`, expected u32 at line 1 column 13"},
        {manifest_text("1", R"([{"root":"0"}])"),
         R"(error: invalid type: string "0", expected usize at line 1 column 124)"},
        {manifest_text("1", R"([{"root":-1}])"),
         "error: invalid value: integer `-1`, expected usize at line 1 column 123"},
        {manifest_text("1", R"([{"size":-5}])"),
         "error: invalid value: integer `-5`, expected u64 at line 1 column 123"},
        {manifest_text("1", "{}"), "error: invalid type: map, expected a sequence at line 1 column 112"},
        {manifest_text("1", "[]") + "\n}", "error: trailing characters at line 2 column 1"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(snapshot_manifest_from_json(row.input)), row.expected) << row.input;
}

TEST(SnapshotManifestBytes, WritesDeclarationOrderAndRoundTrips) {
    // The keys are given in reverse, so the output below can only be right if the writer uses
    // declaration order and not the order read.
    Result<Backup> b = read_whole(backup_from_json,
                                  R"({"kind":"pre-restore","bytes":9,"version":"2","createdAt":7,"id":"x"})");
    ASSERT_TRUE(b.ok()) << b.error();
    json::Writer w;
    backup_to_json(*b, w);
    EXPECT_EQ(w.take(), R"({"id":"x","createdAt":7,"version":"2","bytes":9,"kind":"pre-restore"})");

    const snapshot::Manifest empty{1, *b, {}, {}};
    const std::string bytes = snapshot_manifest_to_bytes(empty);
    EXPECT_EQ(bytes,
              R"({"schema":1,"backup":{"id":"x","createdAt":7,"version":"2","bytes":9,"kind":"pre-restore"},)"
              R"("roots":[],"files":[]})");
    EXPECT_EQ(snapshot_manifest_from_json(bytes).value(), empty);

    // Two roots and two entries with differing values, so that swapped fields or a changed order
    // would break the equality.
    const snapshot::Manifest full{1, *b, {"/a", "/b"}, {{0, "x.save", "ab", 4}, {1, "dir/y", "cd", 5}}};
    EXPECT_EQ(snapshot_manifest_from_json(snapshot_manifest_to_bytes(full)).value(), full);

    // The digits are those of the largest 64-bit unsigned number, but in quotes they are a string,
    // and no conversion is tried. The error stands at the closing quote, column 23.
    Result<Entry> e = read_whole(entry_from_json, R"(["18446744073709551615","p","h",1])");
    EXPECT_EQ(outcome(e),
              R"(error: invalid type: string "18446744073709551615", expected usize at line 1 column 23)");
    json::Writer ew;
    entry_to_json({2, "p", "h", 1}, ew);
    EXPECT_EQ(ew.take(), R"({"root":2,"path":"p","sha256":"h","size":1})");
}

} // namespace
} // namespace vmq
